// The window list of the X display (X11 with an EWMH window manager).
#pragma once

#include "platform/linux/x11_display.h"
#include "platform/window_server.h"

namespace mervanto::linuxdesk {

class X11WindowServer : public WindowServer {
 public:
  explicit X11WindowServer(X11Display& display) : display_(display) {}

  // Nothing when no display can be reached.
  std::optional<std::vector<WindowListEntry>> copyWindowList(uint32_t options) override;

 private:
  X11Display& display_;
};

}  // namespace mervanto::linuxdesk
