// The running applications of an X display: the processes that own its client
// windows, the desktop's settings application among them under the settings bundle
// identifier.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/linux/x11_window_snapshot.h"
#include "platform/workspace.h"

namespace mervanto::linuxdesk {

// A settings application's windows, by their exact WM_CLASS.
struct SettingsWindowClass {
  const char* instanceName;
  const char* className;
};

// GNOME Settings, KDE System Settings and the Xfce Settings Manager.
inline constexpr SettingsWindowClass kSettingsWindowClasses[] = {
    {"gnome-control-center", "Gnome-control-center"},
    {"systemsettings", "systemsettings"},
    {"xfce4-settings-manager", "Xfce4-settings-manager"},
};

// Whether `window` is a window of one of the desktop's settings applications.
bool isSettingsWindow(const X11Window& window);

// One application per window owner pid, in the order of their first window front to
// back. Its bundle identifier is kSettingsBundleIdentifier when one of its windows is
// a settings window, else its first window's WM_CLASS instance name; it is active
// when it owns the active window, hidden when all its windows are minimised.
// Windows without an owner pid belong to no application.
std::vector<RunningApplication> runningApplicationsOf(const X11WindowSnapshot& snapshot);

}  // namespace mervanto::linuxdesk
