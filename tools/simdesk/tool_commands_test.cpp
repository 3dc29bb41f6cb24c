// Tests of the simdesk tool's commands, run in-process on a temporary desktop.
#include "tools/simdesk/tool_commands.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/json_depth.h"
#include "platform/runtime/dispatch_queue.h"
#include "platform/simdesk/audio_file.h"
#include "platform/simdesk/desktop_file.h"
#include "platform/simdesk/desktop_model.h"
#include "platform/simdesk/plist_json.h"
#include "platform/simdesk/sim_capture_devices.h"
#include "platform/simdesk/sim_code_signing.h"
#include "platform/simdesk/sim_desktop.h"
#include "platform/simdesk/sim_notify_center.h"
#include "platform/simdesk/sim_shared_defaults.h"
#include "test-support/fake_clock.h"
#include "test-support/process_harness.h"
#include "test-support/test_directory.h"

namespace mervanto::simdesk {
namespace {

// Runs tool commands in-process against a temporary desktop directory and checks the exit status,
// the captured output and what the command left on disk. Setup creates the desktop first, and
// later commands share state through that directory and one fake clock, so a change seen by the
// next load has really been stored. Some tests also open the simulated services on the same
// directory, which shows that programs using them see what the tool wrote. Refused commands are
// checked for their status and, in the larger tests, for leaving the stored files as they were.
class ToolCommandsTest : public ::testing::Test {
 protected:
  // The desktop has to exist before a test edits it, because commands on a missing one fail. The
  // two tree files differ in their title alone, so a test can tell from "Call" or "Other" which
  // tree a window holds.
  void SetUp() override {
    desk_ = dir_.file("desk");
    ASSERT_EQ(run({"create"}), kToolOk);
    ASSERT_TRUE(
        writeFileAtomically(dir_.file("call.json"), R"({"role": "AXWindow", "title": "Call"})"));
    ASSERT_TRUE(
        writeFileAtomically(dir_.file("other.json"), R"({"role": "AXWindow", "title": "Other"})"));
  }
  // Both streams are emptied first, so after a call they hold the text of that command alone; a
  // test that needs earlier output must read it before the next run. The directory is taken from
  // `desk_` at the time of the call, so a test may point it elsewhere.
  int run(std::vector<std::string> command) {
    out_.str("");
    err_.str("");
    return runToolCommand(desk_, command, clock_, out_, err_);
  }
  // Loads from disk on each call and caches nothing. A load failure is recorded as a non-fatal
  // failure and an empty description is returned, since a fatal assertion can't be used in a
  // function that returns a value.
  DesktopDescription desktop() {
    std::string error;
    auto loaded = loadDesktop(desk_, &error);
    EXPECT_TRUE(loaded.has_value()) << error;
    return loaded.value_or(DesktopDescription{});
  }
  // Returns a copy because `found` points into the local `d`, which is gone on return. With an
  // unknown pid the test is marked failed and goes on with a default application.
  SimApplication app(int32_t pid) {
    DesktopDescription d = desktop();
    SimApplication* found = d.application(pid);
    EXPECT_NE(found, nullptr) << pid;
    return found ? *found : SimApplication{};
  }
  std::string file(const char* name) { return dir_.file(name); }
  // Gives application 501 two windows: index 0 has title "Call" and the frame written after the
  // "@", index 1 has title "Other" and no frame. Many tests rely on this pid, these positions and
  // launch time 100.
  void addBrowser() {
    ASSERT_EQ(
        run({"add-app", "501", "--bundle-id", "com.example.browser", "--launch-time", "100",
             "--window", file("call.json") + "@0,0,1280,800", "--window", file("other.json")}),
        kToolOk)
        << err_.str();
  }

  // The desktop is a subdirectory of this one, so input files written through `file()` lie beside
  // the desktop and not inside it.
  TestDirectory dir_;
  std::string desk_;
  FakeClock clock_;
  std::ostringstream out_;
  std::ostringstream err_;
};

// The whole application is compared at the end, so an option stored in the wrong field, or one
// that disturbs another field, fails the test.
TEST_F(ToolCommandsTest, AddAppTakesEveryOption) {
  ASSERT_EQ(run({"add-app",
                 "42",
                 "--bundle-id",
                 "com.example.b",
                 "--name",
                 "B",
                 "--bundle-path",
                 "/A/B.app",
                 "--executable-path",
                 "/A/B.app/B",
                 "--parent-pid",
                 "1",
                 "--launch-time",
                 "1700000000.5",
                 "--hidden",
                 "--active",
                 "--terminated",
                 "--call-cost",
                 "0.001",
                 "--hides-web-content",
                 "--accepts",
                 "manual",
                 "--manual-write-status",
                 "-25204",
                 "--switch-on",
                 "AXEnhancedUserInterface",
                 "--window",
                 file("call.json") + "@1,2,3,4"}),
            kToolOk)
      << err_.str();
  // Fields not set here keep their defaults, and those must match what the command stores when no
  // option names them.
  SimApplication expected;
  expected.pid = 42;
  expected.bundleIdentifier = "com.example.b";
  expected.name = "B";
  expected.bundlePath = "/A/B.app";
  expected.executablePath = "/A/B.app/B";
  expected.parentPid = 1;
  expected.launchTime = 1700000000.5;
  expected.hidden = expected.active = expected.terminated = true;
  expected.accessibilityCallCost = 0.001;
  // In order: web content hidden, the switches accepted, the status answered per switch when it is
  // written, and the switches already on. The word "manual" on the command line stands for
  // `kManualAccessibility`, while `--switch-on` takes the attribute name itself.
  expected.webContent = SimWebContent{
      true, {kManualAccessibility}, {{kManualAccessibility, -25204}}, {kEnhancedUserInterface}};
  SimWindow window;
  window.frame = Rect{1, 2, 3, 4};
  window.tree = nlohmann::ordered_json::parse(R"({"role": "AXWindow", "title": "Call"})");
  expected.windows.push_back(window);
  EXPECT_EQ(app(42), expected);
}

TEST_F(ToolCommandsTest, AWindowFileNameMayHoldAnAt) {
  ASSERT_TRUE(writeFileAtomically(file("me@home.json"), R"({"title": "At"})"));
  ASSERT_EQ(run({"add-app", "9", "--window", file("me@home.json")}), kToolOk) << err_.str();
  EXPECT_EQ(app(9).windows.at(0).frame, std::nullopt);
  EXPECT_EQ(app(9).windows.at(0).tree->at("title"), "At");
}

TEST_F(ToolCommandsTest, ApplicationActionsChangeItsState) {
  addBrowser();
  // Added as the active application so that activating 501 has one to displace.
  ASSERT_EQ(run({"add-app", "600", "--active"}), kToolOk);
  ASSERT_EQ(run({"app", "501", "hide"}), kToolOk);
  EXPECT_TRUE(app(501).hidden);
  ASSERT_EQ(run({"app", "501", "show"}), kToolOk);
  EXPECT_FALSE(app(501).hidden);
  ASSERT_EQ(run({"app", "501", "activate"}), kToolOk);
  EXPECT_TRUE(app(501).active);
  EXPECT_FALSE(app(600).active) << "one active application at a time";
  // Terminating 501 while it is active must also clear its active flag, as the two checks below
  // show.
  ASSERT_EQ(run({"app", "501", "terminate"}), kToolOk);
  EXPECT_TRUE(app(501).terminated);
  EXPECT_FALSE(app(501).active);
}

// First a terminated application is restarted under its own pid, then the running one is moved to
// a new pid with a given launch time.
TEST_F(ToolCommandsTest, RestartKeepsWindowsWithANewPidOrLaunchTime) {
  addBrowser();
  ASSERT_EQ(run({"app", "501", "terminate"}), kToolOk);
  ASSERT_EQ(run({"app", "501", "restart"}), kToolOk);
  SimApplication restarted = app(501);
  EXPECT_FALSE(restarted.terminated);
  // The exact comparison works because the fake clock does not move between the command and this
  // check.
  EXPECT_EQ(restarted.launchTime, clock_.wallNow()) << "a restart without a time happens now";
  EXPECT_EQ(restarted.windows.size(), 2u);

  // The pid finds the application, so after the move 502 holds the same windows and a lookup of
  // 501 finds nothing.
  ASSERT_EQ(run({"app", "501", "restart", "--pid", "502", "--launch-time", "300"}), kToolOk);
  SimApplication moved = app(502);
  EXPECT_EQ(moved.launchTime, 300);
  EXPECT_EQ(moved.windows, restarted.windows);
  EXPECT_EQ(desktop().application(501), nullptr);
}

// Windows are addressed by position, counted from 0, so the order of these steps matters.
TEST_F(ToolCommandsTest, WindowActionsChangeOneWindow) {
  addBrowser();
  ASSERT_EQ(run({"window", "501", "0", "minimize"}), kToolOk);
  EXPECT_TRUE(app(501).windows[0].minimized);
  ASSERT_EQ(run({"window", "501", "0", "unminimize"}), kToolOk);
  EXPECT_FALSE(app(501).windows[0].minimized);
  ASSERT_EQ(run({"window", "501", "1", "frame", "5,6,7,8"}), kToolOk);
  EXPECT_EQ(app(501).windows[1].frame, (Rect{5, 6, 7, 8}));
  ASSERT_EQ(run({"window", "501", "0", "tree", file("other.json")}), kToolOk);
  EXPECT_EQ(app(501).windows[0].tree->at("title"), "Other");
  // Removing index 0 moves the former window 1 down to 0. The frame 5,6,7,8 given to it earlier
  // proves that the right one remained.
  ASSERT_EQ(run({"window", "501", "0", "remove"}), kToolOk);
  ASSERT_EQ(app(501).windows.size(), 1u);
  EXPECT_EQ(app(501).windows[0].frame, (Rect{5, 6, 7, 8}));
  // A new window goes to the end of the list, which is why it is read with `back()`. Its frame and
  // its window server bounds are given different values so that a mix-up would show.
  ASSERT_EQ(run({"add-window", "501", file("call.json"), "--frame", "1,1,2,2", "--minimized",
                 "--layer", "3", "--window-server-bounds", "2,2,2,2"}),
            kToolOk);
  SimWindow added = app(501).windows.back();
  EXPECT_TRUE(added.minimized);
  EXPECT_EQ(added.layer, 3);
  EXPECT_EQ(added.windowServerBounds, (Rect{2, 2, 2, 2}));
}

TEST_F(ToolCommandsTest, PermissionsAndWindowListReachTheServices) {
  addBrowser();
  // Created once, before the commands run, so the checks also prove that a live service object
  // picks up later changes to the directory.
  SimDesktop services(desk_, clock_);
  EXPECT_TRUE(services.isProcessTrusted());
  ASSERT_EQ(run({"permission", "accessibility", "revoke"}), kToolOk);
  EXPECT_FALSE(services.isProcessTrusted());
  ASSERT_EQ(run({"permission", "accessibility", "grant"}), kToolOk);
  EXPECT_TRUE(services.isProcessTrusted());
  ASSERT_EQ(run({"window-list", "unavailable"}), kToolOk);
  // An unavailable list is `nullopt`, which is distinct from an available list without windows.
  EXPECT_EQ(services.copyWindowList(17), std::nullopt);
  ASSERT_EQ(run({"window-list", "available"}), kToolOk);
  EXPECT_EQ(services.copyWindowList(17)->size(), 2u);
}

// The camera takes words for a state, such as "denied", as well as the actions "grant" and
// "revoke". Accessibility takes the two actions and refuses "granted".
TEST_F(ToolCommandsTest, TheCameraPermissionAndItsPromptAnswerAreSet) {
  SimCaptureDevices capture(desk_);
  EXPECT_EQ(capture.authorizationStatus(), CaptureAuthorizationStatus::authorized);
  // The order matters: each expected status differs from the one before it, starting from
  // authorized, so a command that changed nothing would be noticed.
  for (auto [word, status] : std::vector<std::pair<std::string, CaptureAuthorizationStatus>>{
           {"undetermined", CaptureAuthorizationStatus::notDetermined},
           {"restricted", CaptureAuthorizationStatus::restricted},
           {"denied", CaptureAuthorizationStatus::denied},
           {"granted", CaptureAuthorizationStatus::authorized},
           {"revoke", CaptureAuthorizationStatus::denied},
           {"grant", CaptureAuthorizationStatus::authorized}}) {
    ASSERT_EQ(run({"permission", "camera", word}), kToolOk) << err_.str();
    EXPECT_EQ(capture.authorizationStatus(), status) << word;
  }
  ASSERT_EQ(run({"camera-prompt", "deny"}), kToolOk);
  auto permissions = loadPermissions(desk_, nullptr);
  ASSERT_TRUE(permissions);
  EXPECT_EQ(permissions->words.at(kCameraPromptAnswer), "deny");
  EXPECT_EQ(run({"camera-prompt", "later"}), kToolUsage);
  EXPECT_EQ(run({"camera-prompt"}), kToolUsage);
  EXPECT_EQ(run({"permission", "accessibility", "granted"}), kToolUsage);
  EXPECT_EQ(run({"permission", "camera", "maybe"}), kToolUsage);
}

// The switch is set through the service, as a program would do it, and then read back through the
// tool. Parsing the output with `parseSwitches` checks its format along with its content.
TEST_F(ToolCommandsTest, SwitchesShowsWhatProgramsSet) {
  addBrowser();
  SimDesktop services(desk_, clock_);
  ASSERT_EQ(services.setAttributeValue(services.application(501), kManualAccessibility, true),
            kAXErrorSuccess);
  ASSERT_EQ(run({"switches"}), kToolOk);
  std::string error;
  auto records = parseSwitches(out_.str(), &error);
  ASSERT_TRUE(records.has_value()) << error;
  ASSERT_EQ(records->size(), 1u);
  // The record names the pid, the bundle identifier and the launch time together, so a restart of
  // the same pid at another time makes a different instance.
  EXPECT_EQ((*records)[0].instance, (AppInstance{501, "com.example.browser", 100.0}));
  EXPECT_EQ((*records)[0].values.at(kManualAccessibility), true);
}

// The printed text must parse back to an equal description, so a field missing from the output
// fails here if it is set on the browser. A failed parse gives an empty optional, which is unequal
// too.
TEST_F(ToolCommandsTest, ShowPrintsTheDesktop) {
  addBrowser();
  ASSERT_EQ(run({"show"}), kToolOk);
  std::string error;
  EXPECT_EQ(parseDesktop(out_.str(), &error), desktop());
}

struct BadCommand {
  std::vector<std::string> command;
  int status;
  // GoogleTest finds this function by argument-dependent lookup and uses it to show a failing
  // parameter as its command line instead of raw bytes.
  friend void PrintTo(const BadCommand& c, std::ostream* os) {
    for (const auto& word : c.command)
      *os << word << ' ';
  }
};

class ToolCommandsErrorTest : public ToolCommandsTest,
                              public ::testing::WithParamInterface<BadCommand> {};

// The browser is added first so that commands naming 501 get past the lookup and fail for the
// reason under test.
TEST_P(ToolCommandsErrorTest, FailsWithoutChangingTheDesktop) {
  addBrowser();
  DesktopDescription before = desktop();
  EXPECT_EQ(run(GetParam().command), GetParam().status);
  EXPECT_NE(err_.str(), "");
  EXPECT_EQ(desktop(), before);
}

// Malformed words answer `kToolUsage`; well-formed commands that the desktop or the file system
// can't satisfy answer `kToolFailed`. Pid 501 is taken and 999 is absent. Window "2" is one past
// the browser's last index, 1, and "501x" shows that trailing characters make a number malformed.
INSTANTIATE_TEST_SUITE_P(
    Commands, ToolCommandsErrorTest,
    ::testing::Values(BadCommand{{"frobnicate"}, kToolUsage}, BadCommand{{"add-app"}, kToolUsage},
                      BadCommand{{"add-app", "x"}, kToolUsage},
                      BadCommand{{"add-app", "7", "--accepts", "some"}, kToolUsage},
                      BadCommand{{"add-app", "7", "--switch-on", "AXOther"}, kToolUsage},
                      BadCommand{{"add-app", "7", "--window", "/no/such/tree.json"}, kToolFailed},
                      BadCommand{{"add-app", "501"}, kToolFailed},
                      BadCommand{{"app", "501", "explode"}, kToolUsage},
                      BadCommand{{"app", "999", "hide"}, kToolFailed},
                      BadCommand{{"app", "501", "restart", "--pid", "501x"}, kToolUsage},
                      BadCommand{{"window", "501", "2", "minimize"}, kToolFailed},
                      BadCommand{{"window", "501", "0", "frame", "1,2,3"}, kToolUsage},
                      BadCommand{{"window", "501", "0", "minimize", "extra"}, kToolUsage},
                      BadCommand{{"permission", "accessibility", "maybe"}, kToolUsage},
                      BadCommand{{"remove-app", "999"}, kToolFailed}));

TEST_F(ToolCommandsTest, CommandsOnAMissingDesktopFail) {
  // Setup has already made "desk", so the path is switched to a directory that was not created.
  // The message must contain "create", the command that would make one.
  desk_ = dir_.file("missing");
  EXPECT_EQ(run({"app", "1", "hide"}), kToolFailed);
  EXPECT_NE(err_.str().find("create"), std::string::npos);
}

// Times are offsets from the start of the scenario, not pauses between steps: the clock moves by
// 2.0, where pauses would add up to 2.75. Steps run in listed order, so the show at 0.25 comes
// after the hide at 0.5 and runs without a further wait. Sorting by time would leave the
// application hidden.
TEST_F(ToolCommandsTest, ScenarioAppliesStepsInOrderAtTheirTimes) {
  addBrowser();
  ASSERT_TRUE(writeFileAtomically(file("scenario.json"), R"([
      {"at": 0.5, "command": ["app", "501", "hide"]},
      {"at": 0.25, "command": ["app", "501", "show"]},
      {"at": 2, "command": ["window", "501", "0", "minimize"]}])"));
  double start = clock_.now();
  ASSERT_EQ(run({"scenario", file("scenario.json")}), kToolOk) << err_.str();
  EXPECT_DOUBLE_EQ(clock_.now() - start, 2.0);
  SimApplication browser = app(501);
  EXPECT_FALSE(browser.hidden) << "the late-listed show ran after the hide";
  EXPECT_TRUE(browser.windows[0].minimized);
}

// The message counts steps from 0. The second step is valid by itself, so 501 staying visible
// shows that the run ended at the failure.
TEST_F(ToolCommandsTest, ScenarioStopsAtAFailingStep) {
  addBrowser();
  ASSERT_TRUE(writeFileAtomically(file("scenario.json"), R"([
      {"at": 0, "command": ["app", "999", "hide"]},
      {"at": 1, "command": ["app", "501", "hide"]}])"));
  EXPECT_EQ(run({"scenario", file("scenario.json")}), kToolFailed);
  EXPECT_NE(err_.str().find("step 0"), std::string::npos);
  EXPECT_FALSE(app(501).hidden);
}

TEST_F(ToolCommandsTest, DefaultsAreWrittenReadAndDeletedWithTheirKinds) {
  const std::string suite = "group.com.mervanto.desktop.camera";
  ASSERT_EQ(run({"defaults", "write", suite, "count", "5"}), kToolOk) << err_.str();
  ASSERT_EQ(run({"defaults", "write", suite, "beat", "5.0"}), kToolOk) << err_.str();
  ASSERT_EQ(run({"defaults", "write", suite, "list", R"([{"uid": "A", "name": "Cam"}])"}), kToolOk);
  auto defaults = SimSharedDefaultsSuites(desk_).open(suite);
  ASSERT_TRUE(defaults);
  EXPECT_EQ(defaults->object("count"), PlistValue(int64_t{5}));
  EXPECT_EQ(defaults->object("beat"), PlistValue(5.0));
  EXPECT_EQ(defaults->object("list"),
            PlistValue(PlistArray{PlistDictionary{{"uid", "A"}, {"name", "Cam"}}}));
  ASSERT_EQ(run({"defaults", "read", suite, "beat"}), kToolOk);
  // Printing "5.0" and not "5" keeps the kind, so the output could be written back unchanged.
  EXPECT_EQ(out_.str(), "5.0\n");
  ASSERT_EQ(run({"defaults", "delete", suite, "beat"}), kToolOk);
  // `defaults` was opened before the delete and still sees it. Reading the absent key is then a
  // failure, not an empty answer.
  EXPECT_FALSE(defaults->object("beat"));
  EXPECT_EQ(run({"defaults", "read", suite, "beat"}), kToolFailed);
}

// `null` is valid JSON but has no property list kind, and "[1," is not JSON at all; both are usage
// errors. The suite name is part of a file path under "defaults", and one with a slash is refused
// with `kToolFailed`.
TEST_F(ToolCommandsTest, DefaultsRefuseValuesNoPropertyListHolds) {
  const std::string suite = "group.com.mervanto.desktop.camera";
  EXPECT_EQ(run({"defaults", "write", suite, "k", "null"}), kToolUsage);
  EXPECT_EQ(run({"defaults", "write", suite, "k", "[1,"}), kToolUsage);
  EXPECT_EQ(run({"defaults", "rename", suite, "k"}), kToolUsage);
  EXPECT_EQ(run({"defaults", "write", "a/b", "k", "1"}), kToolFailed);
}

// A chain of `levels` nodes.
std::string chainTree(size_t levels) {
  // The innermost "{}" is itself a node, so both loops start at 1: for 3 levels they add two
  // openings and two closings around it. With 0 or 1 the result is "{}".
  std::string text;
  for (size_t i = 1; i < levels; ++i)
    text += R"({"role":"AXGroup","children":[)";
  text += "{}";
  for (size_t i = 1; i < levels; ++i)
    text += "]}";
  return text;
}

// Extending an empty file with `ftruncate` gives it a size of 2 TiB without writing data, so size
// limits can be tested on file systems that support sparse files.
void writeHugeSparseFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0) << path;
  // The shift is done in `off_t` because 2 << 40 does not fit a 32-bit `int`.
  ASSERT_EQ(::ftruncate(fd, off_t{2} << 40), 0);
  ::close(fd);
}

// The inputs are a chain far too deep, one a single level too deep, a child whose title is a
// number, and a huge file. The commands taking a tree file must refuse them all and leave the
// desktop as it was.
TEST_F(ToolCommandsTest, TreesTheProgramsCouldNotLoadAreRefused) {
  addBrowser();
  DesktopDescription before = desktop();
  ASSERT_TRUE(writeFileAtomically(file("deep.json"), chainTree(100000)));
  ASSERT_TRUE(writeFileAtomically(file("too-deep.json"), chainTree(kMaxTreeDepth + 1)));
  ASSERT_TRUE(writeFileAtomically(file("mistyped.json"), R"({"children": [{"title": 5}]})"));
  writeHugeSparseFile(file("huge.json"));
  for (const char* tree : {"deep.json", "too-deep.json", "mistyped.json", "huge.json"}) {
    EXPECT_EQ(run({"add-window", "501", file(tree)}), kToolFailed) << tree;
    EXPECT_NE(err_.str(), "") << tree;
    EXPECT_EQ(run({"window", "501", "0", "tree", file(tree)}), kToolFailed) << tree;
    EXPECT_EQ(run({"add-app", "7", "--window", file(tree)}), kToolFailed) << tree;
  }
  // This sees the last command of the loop alone, which is `add-app` with "huge.json"; reordering
  // the list would change what is checked.
  EXPECT_NE(err_.str().find("at most"), std::string::npos) << err_.str();
  // A dump maps a bundle identifier to an array of window trees, so the depth limit must hold for
  // trees nested inside another document as well.
  for (const std::string& window : {chainTree(100000), chainTree(kMaxTreeDepth + 1)}) {
    ASSERT_TRUE(writeFileAtomically(file("dump.json"), R"({"com.example.x": [)" + window + "]}"));
    EXPECT_EQ(run({"import-dump", file("dump.json")}), kToolFailed);
  }
  EXPECT_EQ(desktop(), before);

  // A tree of exactly `kMaxTreeDepth` levels is accepted, which fixes the boundary together with
  // the refused one above. The service then loads the desktop without an error, so the tool does
  // not store a tree that programs can't read.
  ASSERT_TRUE(writeFileAtomically(file("deepest.json"), chainTree(kMaxTreeDepth)));
  EXPECT_EQ(run({"add-window", "501", file("deepest.json")}), kToolOk) << err_.str();
  SimDesktop services(desk_, clock_);
  EXPECT_EQ(services.runningApplications().size(), 1u);
  EXPECT_EQ(services.lastLoadError(), "");
}

TEST_F(ToolCommandsTest, HugeFilesFailAsMalformedOnes) {
  writeHugeSparseFile(desk_ + "/" + kAudioFile);
  EXPECT_EQ(run({"audio", "show"}), kToolFailed);
  EXPECT_NE(err_.str().find("larger than"), std::string::npos) << err_.str();
  writeHugeSparseFile(file("scenario.json"));
  EXPECT_EQ(run({"scenario", file("scenario.json")}), kToolFailed);
  // This comes last because it replaces the desktop itself, and a command that has to load it
  // can't succeed afterwards.
  writeHugeSparseFile(desk_ + "/" + kDesktopFile);
  EXPECT_EQ(run({"add-app", "7"}), kToolFailed);
}

TEST_F(ToolCommandsTest, DefaultsRefuseDeepValuesAndNeverWriteOverAnUnusableSuite) {
  const std::string suite = "group.com.mervanto.desktop.camera";
  // These arrays are balanced, so the text is well-formed and is refused for its depth alone. The
  // run of 100000 open brackets below is both deep and unfinished.
  std::string deepValue =
      std::string(kMaxPlistDepth + 1, '[') + std::string(kMaxPlistDepth + 1, ']');
  EXPECT_EQ(run({"defaults", "write", suite, "k", deepValue}), kToolUsage);
  EXPECT_EQ(run({"defaults", "write", suite, "k", std::string(100000, '[')}), kToolUsage);

  // The value is JSON text, so a string carries its own quotes.
  ASSERT_EQ(run({"defaults", "write", suite, "keep", R"("me")"}), kToolOk) << err_.str();
  std::string path = desk_ + "/defaults/" + suite + ".json";
  // "keep" is intact here but its neighbour is nested too deeply, which makes the whole suite
  // unusable, even for reading "keep".
  std::string stored =
      R"({"keep": "me", "x": )" + std::string(20000, '[') + std::string(20000, ']') + "}";
  ASSERT_TRUE(writeFileAtomically(path, stored));
  EXPECT_EQ(run({"defaults", "write", suite, "k", "1"}), kToolFailed);
  EXPECT_EQ(run({"defaults", "delete", suite, "keep"}), kToolFailed);
  EXPECT_EQ(run({"defaults", "read", suite, "keep"}), kToolFailed);
  // Writing a new suite over one that can't be read would lose its other keys, so the refused
  // commands must leave the text exactly as it was.
  EXPECT_EQ(readRegularFile(path), stored);
}

TEST_F(ToolCommandsTest, NotifyReachesObservers) {
  SerialQueue queue("com.mervanto.desktop.test.tool");
  // Atomic because the callback runs on the queue while the test thread polls the count.
  std::atomic<int> deliveries{0};
  auto observation = SimNotifyCenter(desk_).observe("com.mervanto.desktop.camera.camerasChanged",
                                                    queue, [&] { ++deliveries; });
  ASSERT_TRUE(observation);
  ASSERT_EQ(run({"notify", "com.mervanto.desktop.camera.camerasChanged"}), kToolOk);
  EXPECT_TRUE(waitUntil([&] { return deliveries > 0; }, 5));
  // Dropped on the same serial queue that runs the callback, so no delivery is in progress at that
  // moment.
  queue.sync([&] { observation.reset(); });
}

// A check status can be set for one executable with `sign`, or for the registry as a whole with
// `signing-fault check`. Guest faults are kept apart by pid and by path.
TEST_F(ToolCommandsTest, SignCommandsWriteTheSigningRegistry) {
  EXPECT_EQ(run({"sign", "/opt/h", "--identifier", "com.h", "--team", "TEAM000001", "--anchor",
                 "apple-generic"}),
            kToolOk);
  EXPECT_EQ(run({"sign", "/opt/x", "--identifier", "com.x", "--check-status", "-67061"}), kToolOk);
  EXPECT_EQ(run({"signing-fault", "guest-pid", "42", "-67065"}), kToolOk);
  EXPECT_EQ(run({"signing-fault", "guest-path", "/opt/s", "-67065"}), kToolOk);
  EXPECT_EQ(run({"signing-fault", "check", "-2147"}), kToolOk);
  std::string error;
  auto registry = loadSigningRegistry(desk_, &error);
  ASSERT_TRUE(registry) << error;
  // Refers into `registry`, so it must not be used after the registry is loaded again below.
  const auto& h = registry->executables.at("/opt/h");
  EXPECT_EQ(h.identity.identifier, "com.h");
  EXPECT_EQ(h.identity.teamIdentifier, "TEAM000001");
  EXPECT_EQ(h.identity.anchor, SigningAnchor::appleGeneric);
  // Signed without `--anchor`, which leaves the anchor at none.
  EXPECT_EQ(registry->executables.at("/opt/x").identity.anchor, SigningAnchor::none);
  EXPECT_EQ(registry->executables.at("/opt/x").checkStatus, -67061);
  EXPECT_EQ(registry->guestFailuresByPid.at(42), -67065);
  EXPECT_EQ(registry->guestFailuresByPath.at("/opt/s"), -67065);
  EXPECT_EQ(registry->checkStatus, -2147);

  EXPECT_EQ(run({"unsign", "/opt/x"}), kToolOk);
  EXPECT_EQ(run({"signing-fault", "clear"}), kToolOk);
  registry = loadSigningRegistry(desk_, &error);
  ASSERT_TRUE(registry);
  EXPECT_EQ(registry->executables.count("/opt/x"), 0u);
  EXPECT_TRUE(registry->guestFailuresByPid.empty());
  EXPECT_FALSE(registry->checkStatus);

  // An identifier is required and the anchor must be a known word. Status 0 is refused as a fault.
  EXPECT_EQ(run({"sign", "/opt/y"}), kToolUsage);
  EXPECT_EQ(run({"sign", "/opt/y", "--identifier", "a", "--anchor", "self"}), kToolUsage);
  EXPECT_EQ(run({"signing-fault", "check", "0"}), kToolUsage);
  EXPECT_EQ(run({"signing-fault", "guest-pid", "x", "-1"}), kToolUsage);
}

}  // namespace
}  // namespace mervanto::simdesk

namespace mervanto::simdesk {
namespace {

// The commands run one after another and the files are read once afterwards, so each command must
// keep what the earlier ones stored.
TEST_F(ToolCommandsTest, AudioCommandsChangeTheAudioAndSystemFiles) {
  ASSERT_EQ(run({"audio", "format", "--rate", "44100", "--channels", "2", "--bits", "16", "--float",
                 "off"}),
            kToolOk)
      << err_.str();
  ASSERT_EQ(run({"audio", "source", "tone", "--frequency", "440", "--amplitude", "0.25"}), kToolOk);
  ASSERT_EQ(run({"audio", "buffer", "441"}), kToolOk);
  ASSERT_EQ(run({"audio", "fault", "AudioDeviceStart", "-50"}), kToolOk);
  ASSERT_EQ(run({"audio", "preflight", "kTCCServiceAudioCapture", "2"}), kToolOk);
  // Making preflight unavailable leaves the stored result for the service in place, as the checks
  // on `available` and `results` show.
  ASSERT_EQ(run({"audio", "preflight", "unavailable"}), kToolOk);
  ASSERT_EQ(run({"system", "version", "14.1.2"}), kToolOk);
  ASSERT_EQ(run({"system", "clock-rate", "30"}), kToolOk);

  auto audio = loadAudioSettings(desk_, nullptr);
  ASSERT_TRUE(audio);
  EXPECT_EQ(audio->source.kind, SignalKind::tone);
  EXPECT_EQ(audio->source.frequency, 440);
  EXPECT_EQ(audio->source.amplitude, 0.25);
  // Setting the source keeps the format set before.
  EXPECT_EQ(audio->source.sampleRate, 44100);
  EXPECT_EQ(audio->source.channels, 2u);
  EXPECT_EQ(audio->source.bitsPerChannel, 16u);
  EXPECT_EQ(audio->source.isFloat, false);
  EXPECT_EQ(audio->bufferFrames, 441u);
  EXPECT_EQ(audio->faults, (std::map<std::string, int32_t>{{"AudioDeviceStart", -50}}));
  EXPECT_FALSE(audio->preflight.available);
  EXPECT_EQ(audio->preflight.results,
            (std::map<std::string, int32_t>{{"kTCCServiceAudioCapture", 2}}));
  auto system = loadSystemSettings(desk_, nullptr);
  ASSERT_TRUE(system);
  EXPECT_EQ(system->version, "14.1.2");
  EXPECT_EQ(system->clockRate, 30);

  // The word "clear" in place of a number removes the entry, so the maps end up empty instead of
  // holding a zero.
  ASSERT_EQ(run({"audio", "fault", "AudioDeviceStart", "clear"}), kToolOk);
  ASSERT_EQ(run({"audio", "preflight", "kTCCServiceAudioCapture", "clear"}), kToolOk);
  // The test writes no "music.wav"; the name is stored as given.
  ASSERT_EQ(run({"audio", "source", "file", "music.wav"}), kToolOk);
  audio = loadAudioSettings(desk_, nullptr);
  ASSERT_TRUE(audio);
  EXPECT_TRUE(audio->faults.empty());
  EXPECT_TRUE(audio->preflight.results.empty());
  EXPECT_EQ(audio->source.kind, SignalKind::file);
  EXPECT_EQ(audio->source.file, "music.wav");
}

TEST_F(ToolCommandsTest, MalformedAudioCommandsAreUsageErrors) {
  // Covers missing words, unknown words, text where a number belongs and numbers out of range,
  // such as a rate or buffer of 0. The preflight entry lacks the result that must follow a service
  // name.
  const std::vector<std::vector<std::string>> commands = {
      {"audio"},
      {"audio", "source", "chirp"},
      {"audio", "source", "tone", "--frequency", "high"},
      {"audio", "format", "--rate", "0"},
      {"audio", "format", "--float", "yes"},
      {"audio", "buffer", "0"},
      {"audio", "fault", "AudioDeviceStart"},
      {"audio", "fault", "AudioDeviceStart", "x"},
      {"audio", "preflight", "kTCCServiceMicrophone"},
      {"system", "version", "fifteen"},
      {"system", "clock-rate", "-1"},
      {"system", "colour", "blue"},
  };
  for (const auto& command : commands) {
    EXPECT_EQ(run(command), kToolUsage) << testing::PrintToString(command);
  }
  // Neither file exists after setup, so their absence shows that the refused commands wrote
  // nothing. A successful audio or system command added to this test would break these checks.
  EXPECT_FALSE(fileStamp(joinPath(desk_, kAudioFile)).exists);
  EXPECT_FALSE(fileStamp(joinPath(desk_, kSystemFile)).exists);
}

}  // namespace
}  // namespace mervanto::simdesk
