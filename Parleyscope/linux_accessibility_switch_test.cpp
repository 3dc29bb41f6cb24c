// The monitor on the Linux desktop and the session's accessibility setting, driven as
// the host drives it: a Chromium started while accessibility was off is named once on
// standard error and not read; the setting the monitor turned on goes off when it stops
// watching Meet and at its exit, and after a SIGKILL at the next run's start. One
// browser start.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/files.h"
#include "platform/linux/accessibility_bus_switch.h"
#include "platform/linux/unreadable_browser_notice.h"
#include "test-support/browser_desktop_test.h"
#include "test-support/process_harness.h"
#include "test-support/test_daemons.h"

namespace mervanto {
namespace {

constexpr double kStartWait = 30;
// The monitor polls this often; the line must not repeat over many polls.
constexpr int kPollMs = 100;

class LinuxAccessibilitySwitchTest : public BrowserDesktopTest {
 protected:
  LinuxAccessibilitySwitchTest() : BrowserDesktopTest(false) {}

  void SetUp() override {
    BrowserDesktopTest::SetUp();
    if (!ready()) return;
    ASSERT_EQ(setting(), "b false");
    std::string error;
    BrowserOptions options;
    options.accessibility = false;
    ASSERT_TRUE(browser_->startBrowser("about:blank", &error, options)) << error;
    // Its window shows once it has settled how it runs, accessibility included: from
    // then on, turning the setting on no longer reaches it.
    ASSERT_TRUE(waitUntil(
        [&] {
          auto windows = desktop_.run({"xdotool", "search", "--onlyvisible", "--pid",
                                       std::to_string(browser_->browserPid())},
                                      5);
          return windows && !windows->empty();
        },
        kStartWait))
        << "the browser shows no window";
    environment_ = browser_->programEnvironment();
    record_ = environment_["TMPDIR"] + "/" + linuxdesk::AccessibilityBusSwitch::kRecordFileName;
  }

  // IsEnabled of the session, as busctl reads it: "b true" or "b false".
  std::string setting() {
    std::optional<std::string> output =
        desktop_.run({"busctl", "--user", "get-property", "org.a11y.Bus", "/org/a11y/bus",
                      "org.a11y.Status", "IsEnabled"},
                     10);
    return output ? output->substr(0, output->find('\n')) : "busctl failed";
  }

  std::optional<linuxdesk::ProcessIdentity> record() {
    auto text = readRegularFile(record_);
    return text ? linuxdesk::parseSwitchRecord(*text) : std::nullopt;
  }

  std::string record_;
  std::map<std::string, std::string> environment_;
};

TEST_F(LinuxAccessibilitySwitchTest, BrowserStartedWithoutItIsNamedOnceAndTheSettingIsRestored) {
  std::vector<std::string> watchMeet{"--apps", "meet", "--poll-interval-ms",
                                     std::to_string(kPollMs)};
  {
    SCOPED_TRACE("a run that ends on SIGTERM");
    ChildProcess monitor(PARLEYSCOPE_PATH, watchMeet, environment_);
    ASSERT_TRUE(waitUntil([&] { return setting() == "b true"; }, kStartWait))
        << monitor.errorOutput();
    ASSERT_TRUE(record());
    EXPECT_EQ(record()->pid, monitor.pid());
    ASSERT_TRUE(waitUntil([&] { return !monitor.errorOutput().empty(); }, 10));
    // Many polls later, still the one line and no reading.
    std::this_thread::sleep_for(std::chrono::milliseconds(15 * kPollMs));
    std::vector<std::string> lines = monitor.availableLines();
    ASSERT_FALSE(lines.empty());
    for (const std::string& line : lines) {
      nlohmann::json parsed = nlohmann::json::parse(line, nullptr, false);
      ASSERT_TRUE(parsed.is_object()) << line;
      EXPECT_EQ(parsed["readings"].dump(), "[]") << line;
    }
    // No longer watching Meet: off while it runs; watching again: on again, without
    // a second line about the same browser.
    ASSERT_TRUE(monitor.write("{\"apps\":[]}\n"));
    EXPECT_TRUE(waitUntil([&] { return setting() == "b false"; }, 10));
    EXPECT_FALSE(fileStamp(record_).exists);
    ASSERT_TRUE(monitor.write("{\"apps\":[\"meet\"]}\n"));
    EXPECT_TRUE(waitUntil([&] { return setting() == "b true" && record(); }, 10));
    monitor.signal(SIGTERM);
    EXPECT_EQ(monitor.waitExit(10), 0);
    // Only ours: browsers of other tests may run meanwhile, showing no window on this
    // desktop's display.
    EXPECT_EQ(monitor.errorOutput(),
              linuxdesk::unreadableBrowserLine("chromium", browser_->browserPid()));
    EXPECT_EQ(setting(), "b false");
    EXPECT_FALSE(fileStamp(record_).exists);
  }

  {
    SCOPED_TRACE("a run killed: the setting stays on, with its record");
    ChildProcess monitor(PARLEYSCOPE_PATH, watchMeet, environment_);
    ASSERT_TRUE(waitUntil([&] { return record() && setting() == "b true"; }, kStartWait))
        << monitor.errorOutput();
    monitor.signal(SIGKILL);
    EXPECT_EQ(monitor.waitExit(10), -SIGKILL);
    EXPECT_EQ(setting(), "b true");
    ASSERT_TRUE(record());
    EXPECT_EQ(record()->pid, monitor.pid());
  }

  {
    SCOPED_TRACE("the next run turns it off at its start");
    // Not watching Meet, so that it does not turn the setting on again itself.
    ChildProcess monitor(PARLEYSCOPE_PATH, {"--apps", "zoom"}, environment_);
    ASSERT_TRUE(monitor.readLine(kStartWait)) << monitor.errorOutput();
    EXPECT_EQ(setting(), "b false");
    EXPECT_FALSE(fileStamp(record_).exists);
    monitor.closeInput();
    EXPECT_EQ(monitor.waitExit(10), 0);
    EXPECT_EQ(monitor.errorOutput(), "");
  }
}

}  // namespace
}  // namespace mervanto
