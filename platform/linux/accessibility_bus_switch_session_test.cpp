// The session's accessibility setting on a real session bus with the accessibility
// bus's launcher (a private desktop's, in-memory settings): turned on and back off
// when it was off, left on when it was on before; read back with busctl.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/files.h"
#include "platform/linux/accessibility_bus_switch.h"
#include "test-support/private_browser.h"
#include "test-support/scoped_environment.h"
#include "test-support/test_directory.h"

namespace mervanto::linuxdesk {
namespace {

constexpr double kStartWait = 30;
constexpr char kBusLauncher[] = "/usr/libexec/at-spi-bus-launcher";

class SessionAccessibilityTest : public testing::Test {
 protected:
  void SetUp() override {
    if (::access(kBusLauncher, X_OK) != 0) {
      // CI installs it (at-spi2-core in scripts/install-deps): missing there is a fault.
      if (std::getenv("CI")) FAIL() << kBusLauncher << " is not installed";
      GTEST_SKIP() << kBusLauncher << " is not installed (scripts/install-deps installs it)";
    }
    std::string error;
    ASSERT_TRUE(desktop_.start(false, kStartWait, &error)) << error;
    launcher_.emplace(desktop_);
    ASSERT_TRUE(launcher_->startAccessibilityBus(kStartWait, &error)) << error;
    session_.emplace("DBUS_SESSION_BUS_ADDRESS",
                     desktop_.environment().at("DBUS_SESSION_BUS_ADDRESS").c_str());
  }

  void TearDown() override {
    if (launcher_) launcher_->stop();
    desktop_.stop();
  }

  // The first line busctl prints.
  std::string busctl(const std::vector<std::string>& arguments) {
    std::vector<std::string> command{"busctl", "--user"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    std::optional<std::string> output = desktop_.run(command, 10);
    EXPECT_TRUE(output) << arguments[0] << " failed";
    return output ? output->substr(0, output->find('\n')) : std::string();
  }
  // IsEnabled as busctl reads it: "b true" or "b false".
  std::string readSetting() {
    return busctl(
        {"get-property", "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Status", "IsEnabled"});
  }
  void writeSetting(bool on) {
    busctl({"set-property", "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Status", "IsEnabled", "b",
            on ? "true" : "false"});
  }

  PrivateXDesktop desktop_;
  std::optional<PrivateBrowser> launcher_;
  std::optional<ScopedEnvironment> session_;
  TestDirectory records_;
};

TEST_F(SessionAccessibilityTest, TurnsTheSettingOnAndBackOffOnlyWhenItWasOff) {
  SessionAccessibilityStatus status;
  AccessibilityBusSwitch busSwitch(status, records_.path(), thisProcess());
  ASSERT_EQ(readSetting(), "b false") << "a fresh session starts without accessibility";
  EXPECT_EQ(status.isEnabled(), false);

  {
    SCOPED_TRACE("off before: on while needed, off again after");
    EXPECT_TRUE(busSwitch.turnOn());
    EXPECT_EQ(readSetting(), "b true");
    EXPECT_EQ(parseSwitchRecord(readRegularFile(busSwitch.recordPath()).value_or("")),
              thisProcess());
    busSwitch.restore();
    EXPECT_EQ(readSetting(), "b false");
    EXPECT_FALSE(fileStamp(busSwitch.recordPath()).exists);
  }

  {
    SCOPED_TRACE("on before: left on");
    writeSetting(true);
    EXPECT_TRUE(busSwitch.turnOn());
    EXPECT_FALSE(fileStamp(busSwitch.recordPath()).exists);
    busSwitch.restore();
    EXPECT_EQ(readSetting(), "b true");
    writeSetting(false);
  }

  {
    SCOPED_TRACE("a record of a process that is gone: turned off at recovery");
    // No process has that pid: pids stop at 2^22.
    ASSERT_TRUE(
        writeFileAtomically(busSwitch.recordPath(), R"({"pid":2147483646,"startTicks":1})"));
    writeSetting(true);
    busSwitch.recover();
    EXPECT_EQ(readSetting(), "b false");
    EXPECT_FALSE(fileStamp(busSwitch.recordPath()).exists);
  }
}

TEST_F(SessionAccessibilityTest, WithoutTheServiceTheSettingReadsAsUnknown) {
  launcher_->stop();
  SessionAccessibilityStatus status;
  EXPECT_EQ(status.isEnabled(), std::nullopt);
  EXPECT_FALSE(status.setEnabled(true));
  AccessibilityBusSwitch busSwitch(status, records_.path(), thisProcess());
  EXPECT_FALSE(busSwitch.turnOn());
  EXPECT_FALSE(fileStamp(busSwitch.recordPath()).exists);
}

}  // namespace
}  // namespace mervanto::linuxdesk
