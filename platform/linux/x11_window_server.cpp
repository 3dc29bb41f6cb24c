// The window list of a snapshot of the display.
#include "platform/linux/x11_window_server.h"

#include "platform/linux/x11_window_list.h"

namespace mervanto::linuxdesk {

std::optional<std::vector<WindowListEntry>> X11WindowServer::copyWindowList(uint32_t options) {
  auto snapshot = display_.snapshot();
  if (!snapshot) return std::nullopt;
  return windowListOf(*snapshot, options);
}

}  // namespace mervanto::linuxdesk
