// Tests of the monitor's web-accessibility switches as seen from the simulated
// desktop: turned on once, turned off on every way out, recovered after a kill.
#include <signal.h>
#include <unistd.h>

#include <sys/stat.h>

#include <filesystem>
#include <iterator>

#include <gtest/gtest.h>

#include "Parleyscope/web_accessibility.h"
#include "platform/files.h"
#include "platform/runtime/pending_input.h"
#include "platform/simdesk/desktop_file.h"
#include "platform/simdesk/switch_file.h"
#include "test-support/process_harness.h"
#include "test-support/test_directory.h"

namespace mervanto {
namespace {

constexpr double kWait = 10;
constexpr char kManual[] = "AXManualAccessibility";
constexpr double kChromeLaunch = 1765870000.5;

class WebAccessibilityProgramTest : public testing::Test {
 protected:
  void SetUp() override {
    simdesk::SimApplication chrome;
    chrome.pid = 501;
    chrome.bundleIdentifier = "com.google.Chrome";
    chrome.launchTime = kChromeLaunch;
    chrome.webContent.hiddenUntilSwitch = true;
    simdesk::SimWindow window;
    window.frame = Rect{0, 25, 1280, 800};
    window.tree = nlohmann::ordered_json{
        {"role", "AXWindow"},
        {"children",
         {{{"role", "AXWebArea"},
           {"url", "https://meet.google.com/abc-defg-hij"},
           {"children", {{{"role", "AXStaticText"}, {"value", "Alice"}}}}}}}};
    chrome.windows.push_back(window);
    desktop.applications.push_back(chrome);
    ASSERT_TRUE(simdesk::saveDesktop(desk.path(), desktop));
  }

  // The monitor with TMPDIR `tmpdir` (the desktop's private directory by default)
  // and a runtime directory of the test's own.
  std::unique_ptr<ChildProcess> start(const std::vector<std::string>& arguments,
                                      std::optional<std::string> tmpdir = std::nullopt) {
    return std::make_unique<ChildProcess>(
        PARLEYSCOPE_PATH, arguments,
        std::map<std::string, std::string>{{"MERVANTO_SIMDESK", desk.path()},
                                           {"TMPDIR", tmpdir.value_or(desk.path())},
                                           {"XDG_RUNTIME_DIR", runtime.path()}});
  }

  std::string statePath() const { return joinPath(desk.path(), WebAccessibility::kStateFileName); }

  std::optional<std::vector<WebAccessibility::Change>> state() const {
    auto text = readRegularFile(statePath());
    return text ? parseChanges(*text) : std::nullopt;
  }

  // The record of the switches written to Chrome's instance `pid`.
  std::optional<simdesk::SwitchRecord> switches(int32_t pid = 501) const {
    auto records = simdesk::loadSwitches(desk.path());
    auto* record = simdesk::findSwitchRecord(
        records, simdesk::AppInstance{pid, "com.google.Chrome", kChromeLaunch});
    return record ? std::optional(*record) : std::nullopt;
  }

  bool switchIs(bool on) const {
    auto record = switches();
    return record && record->values.count(kManual) && record->values.at(kManual) == on;
  }

  // A record of Chrome's switch as a killed run would leave it.
  static std::string chromeRecord() {
    return "[{\"pid\":501,\"bundleIdentifier\":\"com.google.Chrome\",\"launchedAt\":" +
           std::to_string(kChromeLaunch) + ",\"app\":\"meet\",\"manual\":true,\"enhanced\":false}]";
  }

  TestDirectory desk;
  TestDirectory runtime;
  simdesk::DesktopDescription desktop;
};

TEST_F(WebAccessibilityProgramTest, SwitchTurnsOnOnceAndOffWhenInputCloses) {
  auto monitor = start({"--poll-interval-ms", "100", "--apps", "meet"});
  ASSERT_TRUE(monitor->readLine(kWait));
  ASSERT_TRUE(waitUntil([&] { return state().has_value(); }, kWait));
  EXPECT_TRUE(switchIs(true));
  ASSERT_EQ(state()->size(), 1u);
  EXPECT_EQ(state()->at(0), (WebAccessibility::Change{501, "com.google.Chrome", kChromeLaunch,
                                                      MeetingApp::meet, true, false}));
  // Many polls later (the keepalive comes after about fifty), still one write.
  ASSERT_TRUE(monitor->readLine(kWait));
  EXPECT_EQ(switches()->writes.at(kManual), 1);

  monitor->closeInput();
  EXPECT_EQ(monitor->waitExit(kWait), 0);
  EXPECT_TRUE(switchIs(false));
  EXPECT_FALSE(fileStamp(statePath()).exists);
}

TEST_F(WebAccessibilityProgramTest, SwitchTurnsOffOnSigterm) {
  auto monitor = start({"--poll-interval-ms", "100", "--apps", "meet"});
  ASSERT_TRUE(waitUntil([&] { return switchIs(true); }, kWait));
  monitor->signal(SIGTERM);
  EXPECT_EQ(monitor->waitExit(kWait), 0);
  EXPECT_TRUE(switchIs(false));
  EXPECT_FALSE(fileStamp(statePath()).exists);
}

TEST_F(WebAccessibilityProgramTest, KilledRunIsUndoneAtTheNextStart) {
  auto first = start({"--poll-interval-ms", "100", "--apps", "meet"});
  ASSERT_TRUE(waitUntil([&] { return state().has_value(); }, kWait));
  first->signal(SIGKILL);
  ASSERT_EQ(first->waitExit(kWait), -SIGKILL);
  EXPECT_TRUE(switchIs(true));

  auto second = start({"--poll-interval-ms", "100", "--apps"});
  ASSERT_TRUE(second->readLine(kWait));
  EXPECT_TRUE(switchIs(false));
  EXPECT_FALSE(fileStamp(statePath()).exists);
  second->closeInput();
  EXPECT_EQ(second->waitExit(kWait), 0);
}

TEST_F(WebAccessibilityProgramTest, AfterABrowserRestartOnlyTheStaleRecordGoes) {
  auto first = start({"--poll-interval-ms", "100", "--apps", "meet"});
  ASSERT_TRUE(waitUntil([&] { return state().has_value(); }, kWait));
  first->signal(SIGKILL);
  ASSERT_EQ(first->waitExit(kWait), -SIGKILL);

  desktop.applications[0].pid = 502;  // the browser was restarted
  ASSERT_TRUE(simdesk::saveDesktop(desk.path(), desktop));
  auto second = start({"--poll-interval-ms", "100", "--apps"});
  ASSERT_TRUE(second->readLine(kWait));
  EXPECT_FALSE(fileStamp(statePath()).exists);
  EXPECT_FALSE(switches(502).has_value()) << "the new instance was touched";
  EXPECT_EQ(switches(501)->writes.at(kManual), 1);
  second->closeInput();
  EXPECT_EQ(second->waitExit(kWait), 0);
}

TEST_F(WebAccessibilityProgramTest, AppsCommandWithoutMeetTurnsTheSwitchOff) {
  auto monitor = start({"--poll-interval-ms", "100", "--apps", "meet"});
  ASSERT_TRUE(waitUntil([&] { return switchIs(true); }, kWait));
  ASSERT_TRUE(monitor->write("{\"apps\":[\"zoom\"]}\n"));
  EXPECT_TRUE(waitUntil([&] { return switchIs(false); }, kWait));
  EXPECT_TRUE(waitUntil([&] { return !fileStamp(statePath()).exists; }, kWait));
  // Watching meet again prepares the browser again.
  ASSERT_TRUE(monitor->write("{\"apps\":[\"meet\"]}\n"));
  EXPECT_TRUE(waitUntil([&] { return switchIs(true); }, kWait));
  monitor->closeInput();
  EXPECT_EQ(monitor->waitExit(kWait), 0);
  EXPECT_TRUE(switchIs(false));
}

TEST_F(WebAccessibilityProgramTest, AnOverlongCommandIsDroppedWholeHoweverItArrives) {
  auto monitor = start({"--poll-interval-ms", "100", "--apps"});
  ASSERT_TRUE(monitor->readLine(kWait));
  // A valid apps command of about 70 KB, beyond the 65536-byte cap on a line.
  const std::string command = "{\"apps\":[\"meet\"],\"pad\":\"" + std::string(70000, 'p') + "\"}";
  ASSERT_TRUE(monitor->write(command + "\n"));
  for (size_t at = 0; at < command.size(); at += 1000)
    ASSERT_TRUE(monitor->write(command.substr(at, 1000)));
  ASSERT_TRUE(monitor->write("\n"));
  // A line whose tail alone is a valid command: the tail goes with the line.
  ASSERT_TRUE(monitor->write(std::string(PendingInput::kLimit + 1, 'A')));
  ASSERT_TRUE(monitor->write("{\"apps\":[\"meet\"]}\n"));
  // About fifty polls later the keepalive: meet was never watched.
  auto keepalive = monitor->readLine(kWait);
  ASSERT_TRUE(keepalive);
  EXPECT_NE(keepalive->find("\"readings\":[]"), std::string::npos) << *keepalive;
  EXPECT_FALSE(switches().has_value()) << "an over-long command ran";
  // The line after a dropped one is read whole.
  ASSERT_TRUE(monitor->write("{\"apps\":[\"meet\"]}\n"));
  EXPECT_TRUE(waitUntil([&] { return switchIs(true); }, kWait));
  monitor->closeInput();
  EXPECT_EQ(monitor->waitExit(kWait), 0);
}

TEST_F(WebAccessibilityProgramTest, DumpSeesWebContentAndLeavesNoSwitchOrStateFile) {
  // A stale record that the dump must neither act on nor delete.
  std::string stale =
      R"([{"pid":777,"bundleIdentifier":"com.google.Chrome","app":"meet","manual":true,"enhanced":false}])";
  ASSERT_TRUE(writeFileAtomically(statePath(), stale));
  auto dump = start({"--dump", "--apps", "meet"});
  ASSERT_EQ(dump->waitExit(kWait), 0);
  auto document = nlohmann::json::parse(dump->readToEnd(kWait), nullptr, false);
  ASSERT_FALSE(document.is_discarded());
  const auto& webArea = document["com.google.Chrome"][0]["children"][0];
  EXPECT_EQ(webArea["role"], "AXWebArea");
  EXPECT_EQ(webArea["children"][0]["value"], "Alice");
  EXPECT_TRUE(switchIs(false));
  EXPECT_EQ(switches()->writes.at(kManual), 2);
  EXPECT_EQ(readRegularFile(statePath()), stale);
}

TEST_F(WebAccessibilityProgramTest, ASharedTmpdirIsNotUsedForTheStateFile) {
  // TMPDIR like /tmp: anyone may add a file. Another user planted a record there that
  // would turn Chrome's switch off, and its entry would keep ours from being written.
  TestDirectory sharedBase;
  std::string shared = joinPath(sharedBase.path(), "shared");
  ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  std::string planted = joinPath(shared, WebAccessibility::kStateFileName);
  ASSERT_TRUE(writeFileAtomically(planted, chromeRecord(), 0644));
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(planted.c_str(), 12345, 12345), 0);
  }
  std::string own = joinPath(joinPath(runtime.path(), "mervanto-" + std::to_string(::geteuid())),
                             WebAccessibility::kStateFileName);

  auto monitor = start({"--poll-interval-ms", "100", "--apps", "meet"}, shared);
  // The record goes to the per-user private directory.
  ASSERT_TRUE(waitUntil([&] { return fileStamp(own).exists; }, kWait));
  auto text = readRegularFile(own);
  ASSERT_TRUE(text);
  EXPECT_EQ(parseChanges(*text), parseChanges(chromeRecord()));
  EXPECT_TRUE(switchIs(true));
  EXPECT_EQ(switches()->writes.at(kManual), 1) << "the planted record was acted on";
  monitor->closeInput();
  EXPECT_EQ(monitor->waitExit(kWait), 0);
  EXPECT_TRUE(switchIs(false));
  EXPECT_FALSE(fileStamp(own).exists);
  // The shared directory was neither read nor written.
  EXPECT_EQ(readRegularFile(planted), chromeRecord());
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(shared),
                          std::filesystem::directory_iterator()),
            1);
}

TEST_F(WebAccessibilityProgramTest, AStateFileOthersMayWriteIsNotFollowed) {
  // Chrome's switch was on before any monitor ran; a record anyone could have
  // written claims this monitor turned it on.
  desktop.applications[0].webContent.switchesOn = {kManual};
  ASSERT_TRUE(simdesk::saveDesktop(desk.path(), desktop));
  ASSERT_TRUE(writeFileAtomically(statePath(), chromeRecord(), 0600));
  ASSERT_EQ(::chmod(statePath().c_str(), 0666), 0);

  auto monitor = start({"--poll-interval-ms", "100", "--apps", "meet"});
  ASSERT_TRUE(monitor->readLine(kWait));
  monitor->closeInput();
  EXPECT_EQ(monitor->waitExit(kWait), 0);
  EXPECT_FALSE(switches().has_value()) << "a switch the monitor never turned on was written";
}

TEST_F(WebAccessibilityProgramTest, PlantedSymbolicLinkIsNotFollowed) {
  std::string target = joinPath(desk.path(), "elsewhere.json");
  std::string planted = "[{\"pid\":501,\"bundleIdentifier\":\"com.google.Chrome\",\"launchedAt\":" +
                        std::to_string(kChromeLaunch) +
                        ",\"app\":\"meet\",\"manual\":true,\"enhanced\":false}]";
  ASSERT_TRUE(writeFileAtomically(target, planted));
  ASSERT_EQ(::symlink(target.c_str(), statePath().c_str()), 0);

  auto monitor = start({"--poll-interval-ms", "100", "--apps", "meet"});
  ASSERT_TRUE(waitUntil([&] { return switchIs(true); }, kWait));
  EXPECT_EQ(switches()->writes.at(kManual), 1) << "the planted record was acted on";
  EXPECT_EQ(fileStamp(statePath()).exists && state().has_value(), true);
  monitor->closeInput();
  EXPECT_EQ(monitor->waitExit(kWait), 0);
  EXPECT_EQ(readRegularFile(target), planted);
}

}  // namespace
}  // namespace mervanto
