// The running applications of an X display: the processes that own its client
// windows, the desktop's settings application among them under the settings bundle
// identifier.
#pragma once

#include <vector>

#include "platform/linux/x11_settings_windows.h"
#include "platform/linux/x11_window_snapshot.h"
#include "platform/workspace.h"

namespace mervanto::linuxdesk {

// One application per window owner, in the order of their first window front to
// back. A window's owner is the pid the X server has for the local client that made
// it (connectionPid), not the pid the window names: windows without one (a remote
// client's) belong to no application. Its bundle identifier is
// kSettingsBundleIdentifier when one of its windows is a settings window by
// `settings`, else its first window's WM_CLASS instance name; it is active when it
// owns the active window, hidden when all its windows are minimised.
std::vector<RunningApplication> runningApplicationsOf(const X11WindowSnapshot& snapshot,
                                                      const SettingsWindowRule& settings);

}  // namespace mervanto::linuxdesk
