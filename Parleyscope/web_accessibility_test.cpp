// Tests of the web-accessibility switches and their state file.
#include "Parleyscope/web_accessibility.h"

#include <cstdio>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Parleyscope/ax.h"
#include "platform/files.h"
#include "test-support/fake_accessibility.h"
#include "test-support/process_harness.h"
#include "test-support/test_directory.h"

namespace mervanto {
namespace {

using Change = WebAccessibility::Change;

constexpr double kLaunch = 1765870000.25;

class WebAccessibilityTest : public testing::Test {
 protected:
  AXElement addApp(int32_t pid, const char* bundle = "com.google.Chrome",
                   std::optional<double> launch = kLaunch) {
    RunningApplication app;
    app.pid = pid;
    app.bundleIdentifier = bundle;
    app.launchDate = launch;
    return fake.addApplication(app);
  }
  RunningApplication running(int32_t pid) { return *fake.runningApplication(pid); }

  std::optional<bool> switchValue(const AXElement& app, const char* name) {
    auto value = fake.attribute(app, name);
    return value ? value->boolean() : std::nullopt;
  }

  std::optional<std::vector<Change>> stateFile() {
    auto text = readRegularFile(manager.statePath());
    if (!text) return std::nullopt;
    return parseChanges(*text);
  }

  void writeState(const std::vector<Change>& changes) {
    ASSERT_TRUE(writeFileAtomically(manager.statePath(), serializeChanges(changes)));
  }

  TestDirectory tmp;
  FakeClock clock;
  FakeAccessibility fake{clock};
  WebAccessibility manager{fake, fake, tmp.path()};
};

TEST_F(WebAccessibilityTest, PreparesEachProcessOnceAndRecordsTheChange) {
  auto chrome = addApp(10);
  manager.prepare(running(10), MeetingApp::meet);
  manager.prepare(running(10), MeetingApp::meet);
  EXPECT_EQ(fake.setCalls().size(), 1u);
  EXPECT_EQ(switchValue(chrome, AX::manualAccessibility), true);
  auto state = stateFile();
  ASSERT_TRUE(state);
  EXPECT_EQ(
      *state,
      (std::vector<Change>{{10, "com.google.Chrome", kLaunch, MeetingApp::meet, true, false}}));
}

TEST_F(WebAccessibilityTest, SwitchAlreadyOnGivesNoRecordAndIsNeverTurnedOff) {
  auto chrome = addApp(10);
  fake.set(chrome, AX::manualAccessibility, true);
  manager.prepare(running(10), MeetingApp::meet);
  EXPECT_TRUE(fake.setCalls().empty());
  EXPECT_FALSE(stateFile());
  manager.restoreAll();
  EXPECT_TRUE(fake.setCalls().empty());
  EXPECT_EQ(switchValue(chrome, AX::manualAccessibility), true);
}

TEST_F(WebAccessibilityTest, CannotCompleteOnTheManualSwitchStillCountsAsOn) {
  auto chrome = addApp(10);
  fake.setSetStatus(chrome, AX::manualAccessibility, kAXErrorCannotComplete, true);
  manager.prepare(running(10), MeetingApp::meet);
  ASSERT_TRUE(stateFile());
  EXPECT_TRUE(stateFile()->at(0).manual);
}

TEST_F(WebAccessibilityTest, EnhancedInterfaceWhenManualIsRefused) {
  auto teams = addApp(20, "com.microsoft.teams2");
  fake.setSetStatus(teams, AX::manualAccessibility, kAXErrorAttributeUnsupported, false);
  manager.prepare(running(20), MeetingApp::teams);
  ASSERT_TRUE(stateFile());
  EXPECT_EQ(stateFile()->at(0),
            (Change{20, "com.microsoft.teams2", kLaunch, MeetingApp::teams, false, true}));
  manager.restoreAll();
  EXPECT_EQ(switchValue(teams, AX::enhancedUserInterface), false);
  EXPECT_FALSE(stateFile());
}

TEST_F(WebAccessibilityTest, NothingAcceptedIsTriedOnceAndNotRecorded) {
  auto app = addApp(10);
  fake.setSetStatus(app, AX::manualAccessibility, kAXErrorFailure, false);
  fake.setSetStatus(app, AX::enhancedUserInterface, kAXErrorFailure, false);
  manager.prepare(running(10), MeetingApp::meet);
  manager.prepare(running(10), MeetingApp::meet);
  EXPECT_EQ(fake.setCalls().size(), 2u);
  EXPECT_FALSE(stateFile());
}

TEST_F(WebAccessibilityTest, RestoreOfOneAppLeavesTheOtherAndAllowsPreparingAgain) {
  auto chrome = addApp(10);
  auto teams = addApp(20, "com.microsoft.teams2");
  manager.prepare(running(10), MeetingApp::meet);
  manager.prepare(running(20), MeetingApp::teams);
  manager.restore({MeetingApp::meet});
  EXPECT_EQ(switchValue(chrome, AX::manualAccessibility), false);
  EXPECT_EQ(switchValue(teams, AX::manualAccessibility), true);
  ASSERT_TRUE(stateFile());
  ASSERT_EQ(stateFile()->size(), 1u);
  EXPECT_EQ(stateFile()->at(0).pid, 20);
  manager.prepare(running(10), MeetingApp::meet);
  EXPECT_EQ(switchValue(chrome, AX::manualAccessibility), true);
}

TEST_F(WebAccessibilityTest, RestoreAllClosesTheManager) {
  auto chrome = addApp(10);
  manager.prepare(running(10), MeetingApp::meet);
  manager.restoreAll();
  EXPECT_EQ(switchValue(chrome, AX::manualAccessibility), false);
  EXPECT_FALSE(stateFile());
  auto other = addApp(11);
  manager.prepare(running(11), MeetingApp::meet);
  EXPECT_FALSE(switchValue(other, AX::manualAccessibility));
  manager.restoreAll();  // harmless again
}

TEST_F(WebAccessibilityTest, SwitchThatWillNotTurnOffIsKeptAndRetried) {
  auto chrome = addApp(10);
  manager.prepare(running(10), MeetingApp::meet);
  fake.setSetStatus(chrome, AX::manualAccessibility, kAXErrorCannotComplete, false);
  manager.restore({MeetingApp::meet});
  EXPECT_EQ(switchValue(chrome, AX::manualAccessibility), true);
  ASSERT_TRUE(stateFile());
  // Still prepared: no second switch-on.
  size_t calls = fake.setCalls().size();
  manager.prepare(running(10), MeetingApp::meet);
  EXPECT_EQ(fake.setCalls().size(), calls);
  fake.setSetStatus(chrome, AX::manualAccessibility, kAXErrorSuccess, true);
  manager.restoreAll();
  EXPECT_EQ(switchValue(chrome, AX::manualAccessibility), false);
  EXPECT_FALSE(stateFile());
}

TEST_F(WebAccessibilityTest, SessionSettingGoesWhenNoApplicationRemainsPreparedOrAtTheEnd) {
  addApp(10);
  addApp(20, "com.microsoft.teams2");
  manager.prepare(running(10), MeetingApp::meet);
  manager.prepare(running(20), MeetingApp::teams);
  manager.restore({MeetingApp::meet});
  EXPECT_EQ(fake.sessionRestoreCount(), 0) << "Teams still needs it";
  manager.restore({MeetingApp::teams});
  EXPECT_EQ(fake.sessionRestoreCount(), 1);
  // At the end, whatever remains prepared.
  manager.prepare(running(10), MeetingApp::meet);
  manager.restoreAll();
  EXPECT_EQ(fake.sessionRestoreCount(), 2);
  EXPECT_EQ(fake.sessionRecoverCount(), 0);
}

TEST_F(WebAccessibilityTest, SessionSettingStaysWhileASwitchWillNotTurnOff) {
  auto chrome = addApp(10);
  manager.prepare(running(10), MeetingApp::meet);
  fake.setSetStatus(chrome, AX::manualAccessibility, kAXErrorCannotComplete, false);
  manager.restore({MeetingApp::meet});
  EXPECT_EQ(fake.sessionRestoreCount(), 0);
}

TEST_F(WebAccessibilityTest, RecoverAlsoRecoversTheSessionSettingUnlessNotPersisting) {
  manager.recover();
  EXPECT_EQ(fake.sessionRecoverCount(), 1) << "without a state file too";
  manager.setPersists(false);
  manager.recover();
  EXPECT_EQ(fake.sessionRecoverCount(), 1);
}

// What happened to the application between preparing and restoring it.
struct UndoCase {
  const char* name;
  void (*change)(FakeAccessibility&);
  bool switchedOff;  // false: forgotten without touching the application
};

class UndoRuleTest : public WebAccessibilityTest, public testing::WithParamInterface<UndoCase> {};

TEST_P(UndoRuleTest, RestoreFollowsTheRule) {
  addApp(10);
  manager.prepare(running(10), MeetingApp::meet);
  size_t calls = fake.setCalls().size();
  GetParam().change(fake);
  manager.restore({MeetingApp::meet});
  EXPECT_EQ(fake.setCalls().size() - calls, GetParam().switchedOff ? 1u : 0u);
  EXPECT_FALSE(stateFile());  // done either way
}

INSTANTIATE_TEST_SUITE_P(
    Table, UndoRuleTest,
    testing::Values(
        UndoCase{"unchanged", [](FakeAccessibility&) {}, true},
        UndoCase{"terminated",
                 [](FakeAccessibility& f) { f.runningApplicationFor(10).terminated = true; },
                 false},
        UndoCase{"pidReusedByAnotherApp",
                 [](FakeAccessibility& f) {
                   f.runningApplicationFor(10).bundleIdentifier = "com.apple.Safari";
                 },
                 false},
        UndoCase{"pidReusedByAnAppWithoutIdentifier",
                 [](FakeAccessibility& f) { f.runningApplicationFor(10).bundleIdentifier.reset(); },
                 false},
        UndoCase{
            "relaunchedWithinTolerance",
            [](FakeAccessibility& f) { f.runningApplicationFor(10).launchDate = kLaunch + 0.0005; },
            true},
        UndoCase{
            "relaunchedLater",
            [](FakeAccessibility& f) { f.runningApplicationFor(10).launchDate = kLaunch + 0.002; },
            false},
        UndoCase{"launchTimeGone",
                 [](FakeAccessibility& f) { f.runningApplicationFor(10).launchDate.reset(); },
                 false}),
    [](const testing::TestParamInfo<UndoCase>& param) { return std::string(param.param.name); });

TEST_F(WebAccessibilityTest, ApplicationThatIsGoneIsForgotten) {
  writeState({{99, "com.google.Chrome", kLaunch, MeetingApp::meet, true, false}});
  manager.recover();
  EXPECT_TRUE(fake.setCalls().empty());
  EXPECT_FALSE(stateFile());
  EXPECT_FALSE(fileStamp(manager.statePath()).exists);
}

TEST_F(WebAccessibilityTest, RecoverTurnsOffWhatAKilledRunLeftOn) {
  auto chrome = addApp(10);
  fake.set(chrome, AX::manualAccessibility, true);
  writeState({{10, "com.google.Chrome", kLaunch, MeetingApp::meet, true, false}});
  manager.recover();
  EXPECT_EQ(switchValue(chrome, AX::manualAccessibility), false);
  EXPECT_FALSE(fileStamp(manager.statePath()).exists);
}

TEST_F(WebAccessibilityTest, RecoverAfterARestartOnlyDropsTheStaleRecord) {
  auto chrome = addApp(10, "com.google.Chrome", kLaunch + 60);
  writeState({{10, "com.google.Chrome", kLaunch, MeetingApp::meet, true, false}});
  manager.recover();
  EXPECT_TRUE(fake.setCalls().empty());
  EXPECT_FALSE(fileStamp(manager.statePath()).exists);
  // The new instance is prepared normally.
  manager.prepare(running(10), MeetingApp::meet);
  EXPECT_EQ(switchValue(chrome, AX::manualAccessibility), true);
}

TEST_F(WebAccessibilityTest, RecoverKeepsWhatCannotBeUndoneAndDoesNotPrepareItAgain) {
  auto chrome = addApp(10);
  fake.setSetStatus(chrome, AX::manualAccessibility, kAXErrorCannotComplete, false);
  Change change{10, "com.google.Chrome", kLaunch, MeetingApp::meet, true, false};
  writeState({change});
  manager.recover();
  EXPECT_EQ(stateFile(), std::vector<Change>{change});
  size_t calls = fake.setCalls().size();
  manager.prepare(running(10), MeetingApp::meet);
  EXPECT_EQ(fake.setCalls().size(), calls);
  fake.setSetStatus(chrome, AX::manualAccessibility, kAXErrorSuccess, true);
  manager.restore({MeetingApp::meet});
  EXPECT_FALSE(stateFile());
}

TEST_F(WebAccessibilityTest, DamagedStateFileIsDeletedWithoutTouchingAnything) {
  addApp(10);
  ASSERT_TRUE(writeFileAtomically(
      manager.statePath(),
      R"([{"pid":10,"bundleIdentifier":"com.google.Chrome","launchedAt":1765870000.25,)"
      R"("app":"skype","manual":true,"enhanced":false}])"));
  manager.recover();
  EXPECT_TRUE(fake.setCalls().empty());
  EXPECT_FALSE(fileStamp(manager.statePath()).exists);
}

TEST_F(WebAccessibilityTest, WithoutPersistenceNoFileIsReadOrWritten) {
  auto chrome = addApp(10);
  Change stale{10, "com.google.Chrome", kLaunch, MeetingApp::meet, true, false};
  writeState({stale});
  manager.setPersists(false);
  manager.recover();
  EXPECT_TRUE(fake.setCalls().empty());
  manager.prepare(running(10), MeetingApp::meet);
  manager.restoreAll();
  EXPECT_EQ(switchValue(chrome, AX::manualAccessibility), false);
  EXPECT_EQ(stateFile(), std::vector<Change>{stale});  // untouched
}

TEST_F(WebAccessibilityTest, PlantedSymbolicLinkIsNeitherReadNorWrittenThrough) {
  std::string target = tmp.path() + "/elsewhere.json";
  std::string planted = R"([{"pid":10,"app":"meet","manual":true,"enhanced":false}])";
  ASSERT_TRUE(writeFileAtomically(target, planted));
  ASSERT_EQ(::symlink(target.c_str(), manager.statePath().c_str()), 0);
  auto chrome = addApp(10, "com.google.Chrome", std::nullopt);
  fake.set(chrome, AX::manualAccessibility, false);
  manager.recover();
  EXPECT_TRUE(fake.setCalls().empty());
  manager.prepare(running(10), MeetingApp::meet);
  EXPECT_EQ(readRegularFile(target), planted);
  EXPECT_TRUE(stateFile());  // a regular file replaced the link
}

// --- whose state file is trusted ---

// A state file that would turn off Chrome's switch, which was on before any monitor
// ran, planted where the monitor reads its own.
class UntrustedStateFileTest : public WebAccessibilityTest {
 protected:
  void SetUp() override {
    chrome_ = addApp(10);
    fake.set(chrome_, AX::manualAccessibility, true);
  }
  void plant(mode_t mode) {
    writeState({{10, "com.google.Chrome", kLaunch, MeetingApp::meet, true, false}});
    ASSERT_EQ(::chmod(manager.statePath().c_str(), mode), 0);
  }
  // Nothing was turned off, and the file was left as it was.
  void expectIgnored() {
    EXPECT_TRUE(fake.setCalls().empty());
    EXPECT_EQ(switchValue(chrome_, AX::manualAccessibility), true);
    EXPECT_TRUE(stateFile());
  }
  AXElement chrome_;
};

TEST_F(UntrustedStateFileTest, OurOwnPrivateFileIsFollowed) {
  plant(0600);
  manager.recover();
  EXPECT_EQ(switchValue(chrome_, AX::manualAccessibility), false);
  EXPECT_FALSE(fileStamp(manager.statePath()).exists);
}

class UntrustedModeTest : public UntrustedStateFileTest,
                          public testing::WithParamInterface<mode_t> {};

TEST_P(UntrustedModeTest, AFileOthersMayWriteIsNotFollowed) {
  plant(GetParam());
  manager.recover();
  expectIgnored();
}

INSTANTIATE_TEST_SUITE_P(Modes, UntrustedModeTest, testing::Values(0666, 0620, 0602, 0660, 0622),
                         [](const auto& caseInfo) {
                           char name[16];
                           std::snprintf(name, sizeof name, "Mode0%o",
                                         static_cast<unsigned>(caseInfo.param));
                           return std::string(name);
                         });

TEST_F(UntrustedStateFileTest, AFileOfAnotherUserIsNotFollowed) {
  plant(0600);
  // The same file, expected to belong to another user: ours is then theirs.
  WebAccessibility other{fake, fake, tmp.path(), ::geteuid() + 1};
  other.recover();
  expectIgnored();
}

TEST_F(UntrustedStateFileTest, AFileChownedToAnotherUserIsNotFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file away";
  plant(0600);
  ASSERT_EQ(::chown(manager.statePath().c_str(), 12345, 12345), 0);
  manager.recover();
  expectIgnored();
}

TEST_F(UntrustedStateFileTest, AnUntrustedFileIsReplacedByOurOwnRecord) {
  plant(0666);
  manager.recover();
  auto teams = addApp(20, "com.microsoft.teams2");
  manager.prepare(running(20), MeetingApp::teams);
  EXPECT_EQ(switchValue(teams, AX::manualAccessibility), true);
  EXPECT_EQ(
      stateFile(),
      (std::vector<Change>{{20, "com.microsoft.teams2", kLaunch, MeetingApp::teams, true, false}}));
  struct stat st {};
  ASSERT_EQ(::lstat(manager.statePath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(switchValue(chrome_, AX::manualAccessibility), true);
}

TEST(ReadTrustedStateFileTest, ReadsOnlyARegularFileOfTheOwnerThatNoOneElseMayWrite) {
  TestDirectory dir;
  const uid_t me = ::geteuid();
  auto file = [&](const char* name, mode_t mode) {
    std::string path = dir.file(name);
    EXPECT_TRUE(writeFileAtomically(path, "[]", 0600));
    EXPECT_EQ(::chmod(path.c_str(), mode), 0);
    return path;
  };
  EXPECT_EQ(readTrustedStateFile(file("private", 0600), me), "[]");
  EXPECT_EQ(readTrustedStateFile(file("readable", 0644), me), "[]");
  EXPECT_EQ(readTrustedStateFile(file("readonly", 0400), me), "[]");
  EXPECT_EQ(readTrustedStateFile(file("world", 0666), me), std::nullopt);
  EXPECT_EQ(readTrustedStateFile(file("group", 0620), me), std::nullopt);
  EXPECT_EQ(readTrustedStateFile(file("others", 0602), me), std::nullopt);
  EXPECT_EQ(readTrustedStateFile(dir.file("private"), me + 1), std::nullopt);
  EXPECT_EQ(readTrustedStateFile(dir.file("missing"), me), std::nullopt);
  std::string link = dir.file("link");
  ASSERT_EQ(::symlink(dir.file("private").c_str(), link.c_str()), 0);
  EXPECT_EQ(readTrustedStateFile(link, me), std::nullopt);
  std::string directory = dir.file("directory");
  ASSERT_EQ(::mkdir(directory.c_str(), 0700), 0);
  EXPECT_EQ(readTrustedStateFile(directory, me), std::nullopt);
  // A pipe with no writer neither blocks the open nor counts as a file.
  std::string fifo = dir.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(readTrustedStateFile(fifo, me), std::nullopt);
}

TEST(ReadTrustedStateFileTest, AFileOverTheLimitReadsAsUndecodable) {
  TestDirectory dir;
  std::string atLimit(WebAccessibility::kMaxStateFileSize, ' ');
  ASSERT_TRUE(writeFileAtomically(dir.file("at"), atLimit, 0600));
  EXPECT_EQ(readTrustedStateFile(dir.file("at"), ::geteuid())->size(), atLimit.size());
  ASSERT_TRUE(writeFileAtomically(dir.file("over"), atLimit + "[]", 0600));
  EXPECT_EQ(readTrustedStateFile(dir.file("over"), ::geteuid()), "");
}

struct ParseCase {
  const char* text;
  bool valid;
};

class ParseChangesTest : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseChangesTest, AcceptsOnlyArraysOfValidRecords) {
  EXPECT_EQ(parseChanges(GetParam().text).has_value(), GetParam().valid) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ParseChangesTest,
    testing::Values(
        ParseCase{"[]", true},
        ParseCase{R"([{"pid":1,"app":"teams","manual":false,"enhanced":true,"extra":0}])", true},
        ParseCase{
            R"([{"pid":1,"bundleIdentifier":"x","launchedAt":2,"app":"zoom","manual":true,"enhanced":true}])",
            true},
        ParseCase{"{}", false}, ParseCase{"not json", false}, ParseCase{"[1]", false},
        ParseCase{R"([{"app":"meet","manual":true,"enhanced":false}])", false},
        ParseCase{R"([{"pid":"1","app":"meet","manual":true,"enhanced":false}])", false},
        ParseCase{R"([{"pid":1.5,"app":"meet","manual":true,"enhanced":false}])", false},
        ParseCase{R"([{"pid":4294967296,"app":"meet","manual":true,"enhanced":false}])", false},
        ParseCase{R"([{"pid":1,"app":"Meet","manual":true,"enhanced":false}])", false},
        ParseCase{R"([{"pid":1,"app":"meet","manual":1,"enhanced":false}])", false},
        ParseCase{R"([{"pid":1,"app":"meet","manual":true}])", false},
        ParseCase{R"([{"pid":1,"bundleIdentifier":7,"app":"meet","manual":true,"enhanced":false}])",
                  false}));

TEST(SerializeChangesTest, OmitsAbsentMembersAndRoundTrips) {
  std::vector<Change> changes{{7, std::nullopt, std::nullopt, MeetingApp::zoom, false, false},
                              {8, "b", 1.5, MeetingApp::teams, true, false}};
  std::string text = serializeChanges(changes);
  EXPECT_EQ(text.find("bundleIdentifier"), text.rfind("bundleIdentifier"));
  EXPECT_EQ(parseChanges(text), changes);
}

}  // namespace
}  // namespace mervanto
