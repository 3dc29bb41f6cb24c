// The desktop's settings applications on X11, and the rule that tells their windows
// from another program's window of the same class: a class is what any client may
// write, the program behind the window's connection is what the system vouches for.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/x11_window_snapshot.h"
#include "platform/processes.h"

namespace mervanto::linuxdesk {

// One settings application: the exact WM_CLASS of its windows and the programs it
// runs from, as /proc/<pid>/exe names them.
struct SettingsApplication {
  std::string instanceName;
  std::string className;
  std::vector<std::string> programs;
  bool operator==(const SettingsApplication&) const = default;
};

// GNOME Settings, KDE System Settings and the Xfce Settings Manager, at the paths
// Debian's packages install them to.
std::vector<SettingsApplication> desktopSettingsApplications();

class SettingsWindowRule {
 public:
  // `processes` tells the programs of the windows' owners; it must outlive the rule.
  SettingsWindowRule(std::vector<SettingsApplication> applications, Processes& processes);

  // Whether the class is exactly one of the applications' (no process is read).
  bool hasSettingsClass(const std::optional<std::string>& instanceName,
                        const std::optional<std::string>& className) const;

  // Whether `window` is a settings application's window: its class is one of theirs,
  // the X server knows the pid of the local client that made it (connectionPid), the
  // pid the window names, if any, is that one, and that process runs the program of
  // the application of the class (a program replaced while it runs, as by an upgrade,
  // counts by the path it was started from). A window of a remote client, or one
  // whose named pid differs from its connection's, is no settings window.
  bool isSettingsWindow(const X11Window& window) const;

 private:
  const SettingsApplication* applicationOfClass(const std::optional<std::string>& instanceName,
                                                const std::optional<std::string>& className) const;

  std::vector<SettingsApplication> applications_;
  Processes* processes_;
};

}  // namespace mervanto::linuxdesk
