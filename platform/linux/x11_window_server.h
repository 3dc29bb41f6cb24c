// The window list of the X display (X11 with an EWMH window manager).
#pragma once

#include <string>
#include <utility>

#include "platform/linux/x11_window_list.h"
#include "platform/linux/x11_window_snapshot.h"
#include "platform/proc_processes.h"
#include "platform/window_server.h"

namespace mervanto::linuxdesk {

class X11WindowServer : public WindowServer {
 public:
  // Covered windows count as off screen only when they are a Chromium-family
  // browser's, which stops updating a covered window's accessibility tree: a covered
  // meeting window's speakers would be stale. Any other covered window (a settings
  // window behind a browser) stays on screen, as on other desktops. Owners by
  // `owners`.
  explicit X11WindowServer(X11WindowSource& source, WindowOwners owners = WindowOwners::named);
  X11WindowServer(X11WindowSource& source, CoveredWindowRule hiddenWhenCovered,
                  WindowOwners owners = WindowOwners::named)
      : source_(source), hiddenWhenCovered_(std::move(hiddenWhenCovered)), owners_(owners) {}
  // The default rule reads this object's own processes: a copy would read the
  // original's.
  X11WindowServer(const X11WindowServer&) = delete;
  X11WindowServer& operator=(const X11WindowServer&) = delete;

  // Nothing when no display can be reached.
  std::optional<std::vector<WindowListEntry>> copyWindowList(uint32_t options) override;
  // Where the display shows the window of `pid` whose own area is `area` (see
  // placementOf), by this list's rule for covered windows; nothing when no display
  // can be reached or it has no such window.
  std::optional<X11WindowPlacement> placementOf(int64_t pid, const Rect& area,
                                                const std::string& title);

 private:
  X11WindowSource& source_;
  ProcProcesses processes_;
  CoveredWindowRule hiddenWhenCovered_;
  WindowOwners owners_;
};

}  // namespace mervanto::linuxdesk
