// What the X display tells of its client windows at one moment, as plain values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/geometry.h"

namespace mervanto::linuxdesk {

// A window's kind, from the first type of its _NET_WM_WINDOW_TYPE this list knows
// (normal when it names none).
enum class X11WindowKind {
  normal,    // NORMAL, DIALOG, SPLASH
  floating,  // UTILITY, TOOLBAR, MENU (a torn-off menu)
  dock,      // DOCK: panels and docks
  desktop,   // DESKTOP: the desktop's icons and background
  popUp,     // NOTIFICATION, TOOLTIP, POPUP_MENU, DROPDOWN_MENU, COMBO, DND
};

struct X11Window {
  uint32_t id = 0;
  // _NET_WM_PID, else the connection's pid from the X-Resource extension.
  std::optional<int64_t> pid;
  // The pid the X server has for the local client that made the window (X-Resource,
  // from the credentials of the client's socket): what the server vouches for, where
  // _NET_WM_PID is what the client says. Nothing for a remote client, or when it was
  // not asked for: X11ClassWindows asks for every window it reads, X11Display for none.
  std::optional<int64_t> connectionPid;
  // WM_CLASS: the instance name and the class name.
  std::optional<std::string> instanceName;
  std::optional<std::string> className;
  // _NET_WM_NAME, else WM_NAME: the title.
  std::optional<std::string> title;
  X11WindowKind kind = X11WindowKind::normal;
  // _NET_WM_STATE_ABOVE: kept above the normal windows.
  bool above = false;
  // _NET_WM_STATE_HIDDEN: minimised (or otherwise hidden by the window manager).
  bool hidden = false;
  // Mapped, with every ancestor mapped (a window on another workspace is not).
  bool viewable = false;
  // The outer frame, the window manager's decorations included, in root coordinates.
  Rect frame;
  // The window's own area, inside its border and the decorations, in root
  // coordinates: what the application itself knows as its window's extents.
  Rect area;
  bool operator==(const X11Window&) const = default;
};

struct X11WindowSnapshot {
  // Back to front: _NET_CLIENT_LIST_STACKING, or without a window manager the
  // root's mapped children.
  std::vector<X11Window> bottomToTop;
  // _NET_ACTIVE_WINDOW, when a window manager names one.
  std::optional<uint32_t> activeWindow;
  bool operator==(const X11WindowSnapshot&) const = default;
};

// What takes snapshots of an X display's client windows.
class X11WindowSource {
 public:
  virtual ~X11WindowSource() = default;
  // Nothing when no display can be reached.
  virtual std::optional<X11WindowSnapshot> snapshot() = 0;
};

}  // namespace mervanto::linuxdesk
