// The simulated system extensions and the launchctl stand-in's files: the state
// file, each request's sequence of answers, and the stand-in's answers.
#include "platform/simdesk/sim_system_extensions.h"

#include <filesystem>
#include <future>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/simdesk/extension_state.h"
#include "platform/simdesk/launchctl_file.h"
#include "test-support/test_directory.h"

namespace mervanto::simdesk {
namespace {

// Drives the simulated extensions through a temporary desktop directory: a test edits the state
// file, submits a request on a serial queue, and compares the delegate calls written down by a
// recorder with the expected sequence. The file is reloaded afterwards to check what the request
// left behind. The same identifier names the candidate's folder, its declared bundle identifier
// and the request, and activation finds the candidate only while these agree. The last tests need
// no queue and check the state file and the launchctl settings, answers and call log directly.
constexpr char kExtension[] = "com.mervanto.desktop.camera.extension";

// The bundle is public so that a test can repoint the application while `extensions` keeps its
// reference to this object.
class AppBundle : public Bundles {
 public:
  std::optional<BundleInfo> bundle;
  std::optional<BundleInfo> mainBundle() const override { return bundle; }
};

// Writes down every call, answering the replacement question with `replace`.
class Recorder : public SystemExtensionRequestDelegate {
 public:
  explicit Recorder(ExtensionReplacementAction replace) : replace_(replace) {}
  ExtensionReplacementAction actionForReplacingExtension(
      const SystemExtensionProperties& existing,
      const SystemExtensionProperties& extension) override {
    // Shows the existing build, then the candidate's short version and build: build 7 against
    // version 1.1 build 8 reads "replace? 7 -> 1.1 (8)".
    calls.push_back("replace? " + existing.bundleVersion + " -> " + extension.bundleShortVersion +
                    " (" + extension.bundleVersion + ")");
    return replace_;
  }
  // Leaves `done` unset because an error may still follow. A state that needs approval and has no
  // error would therefore make the fixture's `activate` run into its five-second timeout.
  void requestNeedsUserApproval() override { calls.push_back("approval"); }
  void didFinishWithResult(ExtensionRequestResult result) override {
    calls.push_back("finished " + std::to_string(int64_t(result)));
    // A promise can be fulfilled only once, so a recorder serves one request; a second ending call
    // would throw.
    done.set_value();
  }
  void didFailWithError(const SystemExtensionError& error) override {
    calls.push_back("failed " + std::to_string(error.code) + " " + error.localizedDescription);
    done.set_value();
  }
  void foundProperties(const std::vector<SystemExtensionProperties>& properties) override {
    std::string line = "found";
    for (const auto& p : properties)
      line += " " + p.bundleIdentifier + "@" + p.bundleVersion;
    calls.push_back(line);
    done.set_value();
  }
  std::vector<std::string> calls;
  std::promise<void> done;

 private:
  ExtensionReplacementAction replace_;
};

class SimSystemExtensionsTest : public testing::Test {
 protected:
  // Lays out an application whose candidate is version 1.1, build 8, in the folder where
  // activation looks for it. The main bundle itself exists only as the in-memory `BundleInfo`;
  // just the candidate has an Info.json on disk.
  SimSystemExtensionsTest() : extensions(desk.path(), bundles) {
    std::string app = desk.file("MervantoLens.app");
    bundles.bundle = BundleInfo{app, "com.mervanto.desktop.camera", "1.0", "8", std::nullopt};
    std::string candidate =
        app + "/Contents/Library/SystemExtensions/" + kExtension + ".systemextension";
    std::filesystem::create_directories(candidate + "/Contents");
    writeFileAtomically(candidate + "/Contents/Info.json",
                        R"({"CFBundleIdentifier": "com.mervanto.desktop.camera.extension",
                            "CFBundleShortVersionString": "1.1", "CFBundleVersion": "8"})");
  }

  // Loads, edits and saves, so successive calls build on each other and on what requests have
  // stored. The fixture writes no state file, so the first `value()` relies on a missing file
  // loading as a state and not as an error.
  void setState(const std::function<void(ExtensionState&)>& change) {
    ExtensionState state = loadExtensionState(desk.path(), nullptr).value();
    change(state);
    ASSERT_TRUE(saveExtensionState(desk.path(), state));
  }
  ExtensionState state() { return loadExtensionState(desk.path(), nullptr).value(); }

  // Submits one activation and returns its delegate calls in order. Each call uses a new recorder,
  // so a test can activate repeatedly without mixing the sequences.
  std::vector<std::string> activate(
      ExtensionReplacementAction replace = ExtensionReplacementAction::replace) {
    auto recorder = std::make_shared<Recorder>(replace);
    auto done = recorder->done.get_future();
    extensions.submitActivationRequest(kExtension, queue, recorder);
    EXPECT_EQ(done.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    // The promise is set from inside the delegate call, while the queue's task is still running.
    // This empty task gets its turn only after that one, so the returned list also holds any call
    // made after the ending one.
    queue.sync([] {});
    return recorder->calls;
  }
  std::vector<std::string> properties() {
    auto recorder = std::make_shared<Recorder>(ExtensionReplacementAction::replace);
    auto done = recorder->done.get_future();
    extensions.submitPropertiesRequest(kExtension, queue, recorder);
    EXPECT_EQ(done.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    return recorder->calls;
  }

  // Declaration order matters: `extensions` is built from the directory's path and a reference to
  // `bundles`, so both come first. The queue comes last and is thus destroyed before the objects
  // its tasks use.
  TestDirectory desk;
  AppBundle bundles;
  SimSystemExtensions extensions;
  SerialQueue queue{"test.extensions"};
};

TEST_F(SimSystemExtensionsTest, AFreshActivationMakesTheCandidateActive) {
  EXPECT_THAT(activate(), testing::ElementsAre("finished 0"));
  ASSERT_TRUE(state().active);
  EXPECT_EQ(*state().active,
            (SystemExtensionProperties{kExtension, "1.1", "8", true, false, false}));
  // Exactly one record shows that the request is stored at submission and that saving the new
  // active extension keeps it.
  EXPECT_EQ(state().requests, (std::vector<ExtensionRequestRecord>{{"activation", kExtension}}));
}

TEST_F(SimSystemExtensionsTest, AnActiveExtensionRaisesTheReplacementQuestion) {
  setState([](ExtensionState& s) {
    s.active = SystemExtensionProperties{kExtension, "1.0", "7", true, false, false};
  });
  // Cancelling leaves build 7 active, which is why the second activation below raises the very
  // same question before build 8 takes over.
  EXPECT_THAT(activate(ExtensionReplacementAction::cancel),
              testing::ElementsAre("replace? 7 -> 1.1 (8)", "failed 12 The request was canceled."));
  EXPECT_EQ(state().active->bundleVersion, "7");
  EXPECT_THAT(activate(), testing::ElementsAre("replace? 7 -> 1.1 (8)", "finished 0"));
  EXPECT_EQ(state().active->bundleVersion, "8");
}

// The candidate stays recorded as awaiting approval although an error is reported, because it is
// saved before either delegate call.
TEST_F(SimSystemExtensionsTest, ApprovalComesFirstAndTheErrorAfterIt) {
  setState([](ExtensionState& s) {
    s.needsApproval = true;
    s.error = SystemExtensionError{"D", 3, "Broken"};
  });
  EXPECT_THAT(activate(), testing::ElementsAre("approval", "failed 3 Broken"));
  EXPECT_TRUE(state().active->isAwaitingUserApproval);
  EXPECT_FALSE(state().active->isEnabled);
}

TEST_F(SimSystemExtensionsTest, TheResultAndAMissingCandidate) {
  setState([](ExtensionState& s) { s.result = 9; });
  EXPECT_THAT(activate(), testing::ElementsAre("finished 9"));
  // The first activation left the extension active, yet no replacement question appears here: the
  // candidate is looked up first, and its absence ends the request.
  bundles.bundle->bundlePath = desk.file("Elsewhere.app");
  EXPECT_THAT(activate(), testing::ElementsAre("failed 4 The extension could not be found."));
}

// Goes through no active extension, one with another identifier, a matching one, and a state with
// an error. The error wins although the matching extension is still active.
TEST_F(SimSystemExtensionsTest, PropertiesFindTheActiveExtensionOfTheIdentifier) {
  EXPECT_THAT(properties(), testing::ElementsAre("found"));
  setState([](ExtensionState& s) {
    s.active = SystemExtensionProperties{"other.extension", "1.0", "7", true, false, false};
  });
  EXPECT_THAT(properties(), testing::ElementsAre("found"));
  setState([](ExtensionState& s) { s.active->bundleIdentifier = kExtension; });
  EXPECT_THAT(properties(), testing::ElementsAre(std::string("found ") + kExtension + "@7"));
  setState([](ExtensionState& s) { s.error = SystemExtensionError{"D", 5, "No"}; });
  EXPECT_THAT(properties(), testing::ElementsAre("failed 5 No"));
  // One record for each `properties()` call, including the one that failed, since recording
  // happens before the answer is worked out.
  EXPECT_EQ(state().requests.size(), 4u);
}

// The recorder is released well within the 0.1 second delay, and the 200 ms sleep lets the delayed
// task come due. With the delegate gone the activation is skipped as a whole, so the state file
// gains no active extension either.
TEST_F(SimSystemExtensionsTest, ADelegateThatIsGoneGetsNoCalls) {
  setState([](ExtensionState& s) { s.delay = 0.1; });
  auto recorder = std::make_shared<Recorder>(ExtensionReplacementAction::replace);
  extensions.submitActivationRequest(kExtension, queue, recorder);
  recorder.reset();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  queue.sync([] {});
  EXPECT_FALSE(state().active);
}

TEST(ExtensionStateFile, RoundTripsAndRefusesMalformedContent) {
  TestDirectory desk;
  ExtensionState state;
  state.active = SystemExtensionProperties{kExtension, "1.0", "7", false, true, true};
  state.needsApproval = true;
  state.result = 1;
  state.error = SystemExtensionError{"Dom", -3, "Text"};
  state.delay = 0.5;
  state.requests = {{"properties", kExtension}};
  ASSERT_TRUE(saveExtensionState(desk.path(), state));
  EXPECT_EQ(loadExtensionState(desk.path(), nullptr), state);
  // In turn: a root that is no object, a negative delay, a result and a build of the wrong type,
  // and text that is not JSON. Each must yield no state and a message, unlike a missing file.
  for (const char* text : {"[]", R"({"delay": -1})", R"({"result": "later"})",
                           R"({"active": {"build": 7}})", "not json"}) {
    writeFileAtomically(desk.file(kExtensionStateFile), text);
    std::string error;
    EXPECT_FALSE(loadExtensionState(desk.path(), &error)) << text;
    EXPECT_FALSE(error.empty()) << text;
  }
}

// The answer to `print` depends on how many prints came earlier: with {0, 113}, none gives 0, one
// gives 113, and two still give 113 because the last entry repeats. Commands without a setting of
// their own, and an empty command, get `other`.
TEST(LaunchctlStandin, AnswersByCommandAndCountsPrints) {
  LaunchctlSettings settings;
  settings.bootout = 3;
  settings.bootoutWait = 5;
  settings.print = {0, 113};
  settings.other = 64;
  std::vector<std::vector<std::string>> earlier;
  EXPECT_EQ(launchctlAnswer(settings, {"bootout", "t"}, earlier), 3);
  EXPECT_EQ(launchctlAnswer(settings, {"bootout", "--wait", "t"}, earlier), 5);
  EXPECT_EQ(launchctlAnswer(settings, {"print", "t"}, earlier), 0);
  earlier.push_back({"print", "t"});
  EXPECT_EQ(launchctlAnswer(settings, {"print", "t"}, earlier), 113);
  earlier.push_back({"print", "t"});
  EXPECT_EQ(launchctlAnswer(settings, {"print", "t"}, earlier), 113);
  EXPECT_EQ(launchctlAnswer(settings, {"list"}, earlier), 64);
  EXPECT_EQ(launchctlAnswer(settings, {}, earlier), 64);
  // A command listed in `hang` has no exit code at all, even though `bootout` is still set to 3.
  settings.hang = {"bootout"};
  EXPECT_EQ(launchctlAnswer(settings, {"bootout", "t"}, earlier), std::nullopt);
}

TEST(LaunchctlStandin, SettingsAndCallsLiveInTheDesktop) {
  TestDirectory desk;
  EXPECT_EQ(launchctlLocation(desk.path()), "/bin/launchctl");
  LaunchctlSettings settings;
  settings.path = desk.file("bin/launchctl");
  settings.print = {0, 0, 113};
  settings.hang = {"print"};
  ASSERT_TRUE(saveLaunchctlSettings(desk.path(), settings));
  EXPECT_EQ(loadLaunchctlSettings(desk.path(), nullptr), settings);
  EXPECT_EQ(launchctlLocation(desk.path()), desk.file("bin/launchctl"));
  // Appending answers the calls made before this one, so the first append returns none and the
  // second returns one. That is the form `launchctlAnswer` takes as its earlier calls. The
  // argument "a b" must come back as one argument, not two.
  EXPECT_TRUE(appendLaunchctlCall(desk.path(), {"bootout", "a b"}).empty());
  EXPECT_EQ(appendLaunchctlCall(desk.path(), {"print"}).size(), 1u);
  EXPECT_EQ(loadLaunchctlCalls(desk.path()),
            (std::vector<std::vector<std::string>>{{"bootout", "a b"}, {"print"}}));
  // An empty `print` list is refused, as it would leave no entry to answer with.
  writeFileAtomically(desk.file(kLaunchctlFile), R"({"print": []})");
  EXPECT_FALSE(loadLaunchctlSettings(desk.path(), nullptr));
}

}  // namespace
}  // namespace mervanto::simdesk
