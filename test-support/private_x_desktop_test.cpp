// Tests of the private X desktop: that it is really private and leaves nothing behind.
#include "test-support/private_x_desktop.h"

#include <signal.h>

#include <gtest/gtest.h>

#include <filesystem>

namespace mervanto {
namespace {

constexpr double kStartWait = 20;

TEST(PrivateXDesktopTest, ManagedScreenWithANonActivatingBusAndNothingLeftAfterStop) {
  PrivateXDesktop desktop;
  std::string error;
  ASSERT_TRUE(desktop.start(true, kStartWait, &error)) << error;
  std::string socket = "/tmp/.X11-unix/X" + desktop.display().substr(1);
  EXPECT_TRUE(std::filesystem::exists(socket));

  auto root = desktop.run({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK", "_NET_WM_NAME"}, 10);
  ASSERT_TRUE(root);
  EXPECT_NE(root->find("window id"), std::string::npos) << *root;
  // The bus would start no portal or settings daemon: only the bus itself is
  // activatable.
  auto names =
      desktop.run({"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                   "/org/freedesktop/DBus", "org.freedesktop.DBus.ListActivatableNames"},
                  10);
  ASSERT_TRUE(names);
  EXPECT_NE(names->find("\"org.freedesktop.DBus\""), std::string::npos) << *names;
  EXPECT_EQ(names->find("portal"), std::string::npos) << *names;
  EXPECT_EQ(names->find("string \"org.freedesktop.", names->find("\"org.freedesktop.DBus\"") + 1),
            std::string::npos)
      << *names;
  EXPECT_EQ(desktop.environment().at("GSETTINGS_BACKEND"), "memory");

  pid_t bus = desktop.bus().pid();
  desktop.stop();
  EXPECT_NE(::kill(bus, 0), 0);
  EXPECT_FALSE(std::filesystem::exists(socket));
}

}  // namespace
}  // namespace mervanto
