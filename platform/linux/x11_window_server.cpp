// The window list of a snapshot of the display.
#include "platform/linux/x11_window_server.h"

#include <cstdint>

#include "platform/linux/chromium_browsers.h"

namespace mervanto::linuxdesk {

X11WindowServer::X11WindowServer(X11WindowSource& source, WindowOwners owners)
    : X11WindowServer(
          source,
          [this](const X11Window& window) {
            std::optional<int64_t> owner = ownerOf(window, owners_);
            return owner && *owner > 0 && *owner <= INT32_MAX &&
                   chromiumBrowserOfProcess(processes_, static_cast<int32_t>(*owner));
          },
          owners) {}

std::optional<std::vector<WindowListEntry>> X11WindowServer::copyWindowList(uint32_t options) {
  auto snapshot = source_.snapshot();
  if (!snapshot) return std::nullopt;
  return windowListOf(*snapshot, options, hiddenWhenCovered_, owners_);
}

std::optional<X11WindowPlacement> X11WindowServer::placementOf(int64_t pid, const Rect& area,
                                                               const std::string& title) {
  auto snapshot = source_.snapshot();
  if (!snapshot) return std::nullopt;
  return linuxdesk::placementOf(*snapshot, pid, area, title, hiddenWhenCovered_, owners_);
}

}  // namespace mervanto::linuxdesk
