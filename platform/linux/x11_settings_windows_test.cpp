// Tests of the rule that tells the settings applications' windows on X11.
#include "platform/linux/x11_settings_windows.h"

#include <gtest/gtest.h>

#include "test-support/fake_processes.h"

namespace mervanto::linuxdesk {
namespace {

// Only the exact class pairs of the list name a settings window.
TEST(SettingsWindowRuleTest, SettingsWindowsByExactClass) {
  struct Case {
    const char* instanceName;
    const char* className;
    bool settings;
  };
  const Case cases[] = {
      {"gnome-control-center", "Gnome-control-center", true},
      {"systemsettings", "systemsettings", true},
      {"xfce4-settings-manager", "Xfce4-settings-manager", true},
      {"gnome-control-center", "gnome-control-center", false},
      {"Gnome-control-center", "Gnome-control-center", false},
      {"systemsettings5", "systemsettings", false},
      {"gnome-control-center", nullptr, false},
      {"gnome-terminal-server", "Gnome-terminal", false},
  };
  FakeProcesses processes;
  SettingsWindowRule rule(desktopSettingsApplications(), processes);
  for (const Case& c : cases) {
    std::optional<std::string> className;
    if (c.className) className = c.className;
    EXPECT_EQ(rule.hasSettingsClass(c.instanceName, className), c.settings)
        << c.instanceName << " " << (c.className ? c.className : "(none)");
  }
}

// A window of a settings class is a settings window only when the X server knows the
// local client that made it, the pid the window names (if any) is that client's, and
// that process runs the settings program of the class.
TEST(SettingsWindowRuleTest, TheOwnerTheServerKnowsRunsTheProgramOfTheClass) {
  constexpr int32_t kSettings = 20;
  constexpr int32_t kImpostor = 30;
  constexpr int32_t kUpdated = 40;
  constexpr int32_t kKde = 50;
  constexpr int32_t kLookalikePath = 60;
  constexpr int32_t kUnreadable = 70;
  FakeProcesses processes;
  processes.add(kSettings, 1, "/usr/bin/gnome-control-center");
  processes.add(kImpostor, 1, "/tmp/run/impostor");
  processes.add(kUpdated, 1, "/usr/bin/gnome-control-center (deleted)");
  processes.add(kKde, 1, "/usr/bin/systemsettings");
  processes.add(kLookalikePath, 1, "/home/user/usr/bin/gnome-control-center");
  // Another user's process: it exists, but its program cannot be read.
  processes.add(kUnreadable, 1, std::nullopt);
  SettingsWindowRule rule(desktopSettingsApplications(), processes);

  const std::pair<const char*, const char*> gnome{"gnome-control-center", "Gnome-control-center"};
  const std::pair<const char*, const char*> kde{"systemsettings", "systemsettings"};
  const std::pair<const char*, const char*> editor{"editor", "Editor"};
  struct Case {
    const char* what;
    std::pair<const char*, const char*> windowClass;
    // _NET_WM_PID; the window's pid is the connection's when it names none.
    std::optional<int64_t> named;
    // The X server's pid of the window's client; none for a remote one.
    std::optional<int64_t> connection;
    bool settings;
  };
  const Case cases[] = {
      {"the settings program, naming its pid", gnome, kSettings, kSettings, true},
      {"the settings program, naming none", gnome, std::nullopt, kSettings, true},
      {"updated while it runs", gnome, kUpdated, kUpdated, true},
      {"KDE's program with KDE's class", kde, kKde, kKde, true},
      {"another program", gnome, kImpostor, kImpostor, false},
      {"another program naming the settings process", gnome, kSettings, kImpostor, false},
      {"the settings program naming another process", gnome, kImpostor, kSettings, false},
      {"a remote client naming the settings process", gnome, kSettings, std::nullopt, false},
      {"a remote client naming nothing", gnome, std::nullopt, std::nullopt, false},
      {"another settings application's program", gnome, kKde, kKde, false},
      {"the program's name on another path", gnome, kLookalikePath, kLookalikePath, false},
      {"a program that cannot be read", gnome, kUnreadable, kUnreadable, false},
      {"a process that has gone", gnome, 99, 99, false},
      {"the settings program with another class", editor, kSettings, kSettings, false},
  };
  for (const Case& c : cases) {
    X11Window window;
    window.id = 1;
    window.instanceName = c.windowClass.first;
    window.className = c.windowClass.second;
    window.pid = c.named ? c.named : c.connection;
    window.connectionPid = c.connection;
    EXPECT_EQ(rule.isSettingsWindow(window), c.settings) << c.what;
  }
}

// The programs are the rule's: another table names other programs.
TEST(SettingsWindowRuleTest, ProgramsOfTheTableGiven) {
  FakeProcesses processes;
  processes.add(20, 1, "/usr/bin/gnome-control-center");
  processes.add(30, 1, "/opt/test/window");
  SettingsWindowRule rule({{"gnome-control-center", "Gnome-control-center", {"/opt/test/window"}}},
                          processes);
  X11Window window;
  window.instanceName = "gnome-control-center";
  window.className = "Gnome-control-center";
  window.pid = window.connectionPid = 30;
  EXPECT_TRUE(rule.isSettingsWindow(window));
  window.pid = window.connectionPid = 20;
  EXPECT_FALSE(rule.isSettingsWindow(window));
  EXPECT_FALSE(rule.hasSettingsClass("systemsettings", "systemsettings"));
}

}  // namespace
}  // namespace mervanto::linuxdesk
