// Panespotter on the X display of a Linux desktop.
#pragma once

#include <vector>

#include "platform/linux/x11_settings_windows.h"

namespace mervanto {

// Runs the monitor on the display of DISPLAY (without one there is no window, and the
// monitor gives up as its protocol says), the settings application being one of
// `applications`; never returns. Only the windows of their classes are read, and the
// active window.
[[noreturn]] void runPanespotterOnX11(std::vector<linuxdesk::SettingsApplication> applications);

}  // namespace mervanto
