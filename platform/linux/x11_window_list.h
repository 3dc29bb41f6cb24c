// The window list of an X display, from a snapshot of its client windows.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/x11_window_snapshot.h"
#include "platform/window_server.h"

namespace mervanto::linuxdesk {

// The layers the list gives X windows: the window levels the logic already reads.
inline constexpr int64_t kNormalLayer = 0;
inline constexpr int64_t kFloatingLayer = 3;
inline constexpr int64_t kDockLayer = 20;
inline constexpr int64_t kPopUpLayer = 101;
inline constexpr int64_t kDesktopLayer = -2147483623;

// The layer of `window`: desktop windows lowest, then normal ones (0); utility and
// tool windows and any window kept above the others float (3); docks and panels 20;
// notifications and pop-ups 101.
int64_t layerOf(const X11Window& window);

// Whether a window stops being current while other windows cover it entirely, and so
// counts as off screen then.
using CoveredWindowRule = std::function<bool(const X11Window&)>;

// Which pid a list gives as a window's owner.
enum class WindowOwners {
  // The pid the window names (_NET_WM_PID), else its connection's: X11Window::pid.
  named,
  // Only the pid the X server has for the local client that made the window
  // (X11Window::connectionPid), which no client can claim. A window without one (a
  // remote client's) is left out of the list: whose it is cannot be told, and a
  // window of no owner would stand for one of an application that is not running.
  vouched,
};

// The owner of `window` by `owners`; nothing when it has none.
std::optional<int64_t> ownerOf(const X11Window& window, WindowOwners owners);

// The list front to back: owner pid (by `owners`), WM_CLASS class as owner name,
// layer and outer frame. kWindowListExcludeDesktopElements leaves out desktop
// windows; kWindowListOptionOnScreenOnly leaves out windows that are not viewable or
// minimised, and those `hiddenWhenCovered` names while the on-screen windows in
// front of them cover them entirely.
std::vector<WindowListEntry> windowListOf(const X11WindowSnapshot& snapshot, uint32_t options,
                                          const CoveredWindowRule& hiddenWhenCovered,
                                          WindowOwners owners = WindowOwners::named);

// Where a window an application describes by its own area and title lies on the
// display: its outer frame (the window manager's decorations included, as the
// window list gives it) and whether the on-screen list holds it (not minimised, not
// on another workspace, not covered where `hiddenWhenCovered` says that hides it).
struct X11WindowPlacement {
  Rect frame;
  bool onScreen = false;
  bool operator==(const X11WindowPlacement&) const = default;
};

// The placement of the window of `pid` (its owner by `owners`) whose own area is
// `area` (each edge within 2 points); among several, the frontmost one titled
// `title`, else the frontmost. Nothing when there is none.
std::optional<X11WindowPlacement> placementOf(const X11WindowSnapshot& snapshot, int64_t pid,
                                              const Rect& area, const std::string& title,
                                              const CoveredWindowRule& hiddenWhenCovered,
                                              WindowOwners owners = WindowOwners::named);

}  // namespace mervanto::linuxdesk
