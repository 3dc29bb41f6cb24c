// How a browser's window reads once the X display has been asked where it is: as the
// display shows it, and not as the browser's own idea of its window.
#pragma once

#include <optional>

#include "platform/linux/atspi_translation.h"
#include "platform/linux/x11_window_list.h"

namespace mervanto::linuxdesk {

// The facts of `window` as the display shows it: its extents the display's outer
// frame (decorations included, as the window list gives frames), iconified while the
// on-screen list does not hold it. A window the display does not show at all
// (`placement` nothing: it is on another display, or there is no display to ask) also
// reads iconified, with its own extents: nothing the user sees vouches for it, so it
// is never taken for a window they see.
AtspiObjectFacts placedWindowFacts(const AtspiObjectFacts& window,
                                   const std::optional<X11WindowPlacement>& placement);

}  // namespace mervanto::linuxdesk
