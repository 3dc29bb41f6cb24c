// Tests of the settings window poll against an in-memory desktop.
#include "settings-monitor/settings_window_monitor.h"

#include <gtest/gtest.h>

#include <ostream>

#include <nlohmann/json.hpp>

#include "test-support/fake_processes.h"
#include "test-support/running_application_fixture.h"

namespace mervanto {
namespace {

constexpr int32_t kSettingsPid = 600;

// Running applications and a window list that the test replaces at will.
class FakeDesktop : public Workspace, public WindowServer {
 public:
  std::vector<RunningApplication> applications;
  std::optional<std::vector<WindowListEntry>> windows = std::vector<WindowListEntry>{};
  std::vector<uint32_t> optionsAsked;

  std::vector<RunningApplication> runningApplications() override { return applications; }
  std::optional<RunningApplication> runningApplication(int32_t pid) override {
    for (const auto& app : applications) {
      if (app.pid == pid) return app;
    }
    return std::nullopt;
  }
  std::optional<std::vector<WindowListEntry>> copyWindowList(uint32_t options) override {
    optionsAsked.push_back(options);
    return windows;
  }
};

WindowListEntry window(std::optional<int64_t> owner, std::optional<int64_t> layer,
                       std::optional<Rect> bounds) {
  return WindowListEntry{owner, std::nullopt, layer, bounds};
}

RunningApplication settingsApp(bool active) {
  return runningApplication(kSettingsPid, kSettingsBundleIdentifier, std::nullopt, active);
}

class SettingsWindowMonitorTest : public testing::Test {
 protected:
  void SetUp() override {
    processes.setParentProcessIdentifier(4000);
    desktop.applications = {runningApplication(10, "com.example.Other"), settingsApp(true)};
    desktop.windows = std::vector<WindowListEntry>{
        window(0, 25, Rect{0, 0, 1440, 24}),  // the menu bar
        window(10, 0, Rect{5, 5, 300, 300}), window(kSettingsPid, 0, Rect{100, 80, 715, 600}),
        window(kSettingsPid, 3, Rect{0, 0, 10, 10}),  // a floating panel
    };
    monitor.emplace(SettingsServices{desktop, desktop, processes});
  }

  SettingsPollOutcome poll() { return monitor->poll(); }

  static nlohmann::json parsed(const SettingsPollOutcome& outcome) {
    EXPECT_FALSE(outcome.exit);
    EXPECT_TRUE(outcome.line);
    return outcome.line ? nlohmann::json::parse(*outcome.line) : nlohmann::json();
  }

  FakeDesktop desktop;
  FakeProcesses processes;
  // Made once the parent is set, as the process makes it at start.
  std::optional<SettingsWindowMonitor> monitor;
};

const nlohmann::json kPlaced = {
    {"visible", true}, {"x", 100.0}, {"y", 80.0}, {"width", 715.0}, {"height", 600.0}};
const nlohmann::json kHidden = {
    {"visible", false}, {"x", 0.0}, {"y", 0.0}, {"width", 0.0}, {"height", 0.0}};

TEST_F(SettingsWindowMonitorTest, OneLineThenSilenceWhileTheWindowStays) {
  EXPECT_EQ(parsed(poll()), kPlaced);
  for (int i = 0; i < 100; ++i) {
    auto outcome = poll();
    ASSERT_FALSE(outcome.exit);
    ASSERT_FALSE(outcome.line);
  }
  EXPECT_EQ(desktop.optionsAsked.front(), 17u);
}

TEST_F(SettingsWindowMonitorTest, LineOnEveryChangeAndTheSamePlaceAgain) {
  EXPECT_EQ(parsed(poll()), kPlaced);
  desktop.applications[1].active = false;
  EXPECT_EQ(parsed(poll()), kHidden);
  desktop.applications[1].active = true;
  EXPECT_EQ(parsed(poll()), kPlaced);
  (*desktop.windows)[2].bounds = Rect{120, 80, 715, 600};
  EXPECT_EQ(parsed(poll())["x"], 120.0);
  (*desktop.windows)[2].bounds = Rect{120, 80, 800, 650};
  EXPECT_EQ(parsed(poll())["width"], 800.0);
}

TEST_F(SettingsWindowMonitorTest, EncodesCompactly) {
  EXPECT_EQ(poll().line, R"({"visible":true,"x":100.0,"y":80.0,"width":715.0,"height":600.0})");
}

struct FrameCase {
  const char* name;
  std::optional<RunningApplication> settings;
  std::vector<WindowListEntry> matching;
  SettingsFrame expected;
};

void PrintTo(const FrameCase& c, std::ostream* out) {
  *out << c.name;
}

class SettingsFrameTest : public testing::TestWithParam<FrameCase> {};

TEST_P(SettingsFrameTest, VisibleOnlyWhenActiveWithOneFullWindow) {
  EXPECT_EQ(SettingsWindowMonitor::frameOf(GetParam().settings, GetParam().matching),
            GetParam().expected);
}

const Rect kBounds{10, 20, 700, 500};

INSTANTIATE_TEST_SUITE_P(
    Frames, SettingsFrameTest,
    testing::Values(
        FrameCase{"ActiveWithOneWindow",
                  settingsApp(true),
                  {window(kSettingsPid, 0, kBounds)},
                  {true, 10, 20, 700, 500}},
        FrameCase{"InTheBackground", settingsApp(false), {window(kSettingsPid, 0, kBounds)}, {}},
        FrameCase{"TwoWindows",
                  settingsApp(true),
                  {window(kSettingsPid, 0, kBounds), window(kSettingsPid, 0, kBounds)},
                  {}},
        FrameCase{"BoundsMissing", settingsApp(true), {window(kSettingsPid, 0, std::nullopt)}, {}},
        FrameCase{"NoSettings", std::nullopt, {window(std::nullopt, 0, kBounds)}, {}}),
    [](const testing::TestParamInfo<FrameCase>& tested) { return std::string(tested.param.name); });

TEST_F(SettingsWindowMonitorTest, TwoNormalWindowsAreNotVisible) {
  desktop.windows->push_back(window(kSettingsPid, 0, Rect{200, 200, 400, 300}));
  EXPECT_EQ(parsed(poll()), kHidden);
}

TEST_F(SettingsWindowMonitorTest, OwnerIsComparedAsA32BitInteger) {
  (*desktop.windows)[2].ownerPid = (int64_t{1} << 32) + kSettingsPid;
  EXPECT_EQ(parsed(poll()), kPlaced);
}

TEST_F(SettingsWindowMonitorTest, WindowWithoutLayerDoesNotMatch) {
  (*desktop.windows)[2].layer.reset();
  // No match: waiting, not visible.
  EXPECT_EQ(parsed(poll()), kHidden);
}

TEST_F(SettingsWindowMonitorTest, ExitsAtTheFirstPollWithoutTheWindowOnceSeen) {
  EXPECT_TRUE(poll().line);
  desktop.windows->erase(desktop.windows->begin() + 2);
  auto outcome = poll();
  EXPECT_TRUE(outcome.exit);
  EXPECT_FALSE(outcome.line);
}

TEST_F(SettingsWindowMonitorTest, UnavailableListCountsAsEmpty) {
  EXPECT_TRUE(poll().line);
  desktop.windows.reset();
  EXPECT_TRUE(poll().exit);
}

TEST_F(SettingsWindowMonitorTest, GivesUpAfterTheSixtyFirstPollWithoutAWindow) {
  desktop.applications.pop_back();
  EXPECT_EQ(parsed(poll()), kHidden);
  for (int attempt = 2; attempt <= 60; ++attempt) {
    auto outcome = poll();
    ASSERT_FALSE(outcome.exit) << attempt;
    ASSERT_FALSE(outcome.line) << attempt;
  }
  EXPECT_TRUE(poll().exit);
}

TEST_F(SettingsWindowMonitorTest, WindowAppearingWhileWaitingIsTracked) {
  desktop.applications[1].active = false;
  EXPECT_EQ(parsed(poll()), kHidden);
  for (int attempt = 2; attempt <= 50; ++attempt)
    ASSERT_FALSE(poll().exit);
  desktop.applications[1].active = true;
  EXPECT_EQ(parsed(poll()), kPlaced);
  // Past the waiting limit the window keeps being tracked.
  for (int attempt = 52; attempt <= 80; ++attempt)
    ASSERT_FALSE(poll().exit);
}

TEST_F(SettingsWindowMonitorTest, WithoutSettingsOnlyOwnerlessNormalWindowsMatch) {
  desktop.applications.pop_back();
  desktop.windows = std::vector<WindowListEntry>{window(std::nullopt, 0, kBounds),
                                                 window(std::nullopt, 5, kBounds)};
  // Matches (so the monitor tracks it) but is never visible without the application.
  EXPECT_EQ(parsed(poll()), kHidden);
  for (int attempt = 2; attempt <= 70; ++attempt)
    ASSERT_FALSE(poll().exit);
  desktop.windows->erase(desktop.windows->begin());
  EXPECT_TRUE(poll().exit);
}

TEST_F(SettingsWindowMonitorTest, ExitsWhenTheParentHasGone) {
  EXPECT_TRUE(poll().line);
  processes.setParentProcessIdentifier(1);
  auto outcome = poll();
  EXPECT_TRUE(outcome.exit);
  EXPECT_FALSE(outcome.line);
}

TEST_F(SettingsWindowMonitorTest, ParentCheckComesBeforeEverything) {
  processes.setParentProcessIdentifier(1);
  EXPECT_TRUE(poll().exit);
  EXPECT_TRUE(desktop.optionsAsked.empty());
}

TEST_F(SettingsWindowMonitorTest, FirstSettingsApplicationIsTaken) {
  desktop.applications.push_back(
      runningApplication(700, kSettingsBundleIdentifier, std::nullopt, true));
  desktop.windows->push_back(window(700, 0, Rect{1, 2, 3, 4}));
  EXPECT_EQ(parsed(poll()), kPlaced);
}

}  // namespace
}  // namespace mervanto
