// The monitor on the Linux desktop when the session bus's accessibility launcher takes
// its calls and never answers (hung, or another program took its name): the monitor
// and its dump still end within their usual time instead of the D-Bus library's 25 s.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "test-support/private_session_bus.h"
#include "test-support/process_harness.h"
#include "test-support/silent_dbus_peers.h"
#include "test-support/test_directory.h"

namespace mervanto {
namespace {

// The accessibility bus is looked for within two seconds; well under the library's 25.
constexpr double kEndsWithinSeconds = 8;

class LinuxSilentLauncherTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(bus_.start({}, 10, &error)) << error;
    launcher_.emplace(bus_.address(), "org.a11y.Bus");
    ASSERT_TRUE(launcher_->owns());
    environment_ = {{"MERVANTO_PLATFORM", "linux"},
                    {"DBUS_SESSION_BUS_ADDRESS", bus_.address()},
                    {"AT_SPI_BUS_ADDRESS", ""},
                    {"TMPDIR", directory_.path()}};
  }

  TestDirectory directory_;
  PrivateSessionBus bus_{directory_.file("session"), directory_.file("bus")};
  std::optional<SilentNameOwner> launcher_;
  std::map<std::string, std::string> environment_;
};

TEST_F(LinuxSilentLauncherTest, TheMonitorEndsInTime) {
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    // What the host does once the monitor has started.
    std::function<void(ChildProcess&)> host;
  };
  const Case cases[] = {
      {"its input closes", {"--apps", "meet"}, [](ChildProcess& monitor) { monitor.closeInput(); }},
      {"a dump", {"--dump", "--apps", "meet"}, [](ChildProcess&) {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto started = std::chrono::steady_clock::now();
    ChildProcess monitor(PARLEYSCOPE_PATH, c.arguments, environment_);
    c.host(monitor);
    std::optional<int> status = monitor.waitExit(30);
    double taken =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // Without an accessibility bus the monitor stops as without the permission.
    EXPECT_EQ(status, 2) << monitor.errorOutput();
    EXPECT_LT(taken, kEndsWithinSeconds);
  }
}

}  // namespace
}  // namespace mervanto
