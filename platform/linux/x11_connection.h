// One xcb connection to the X display of DISPLAY with the EWMH atoms named, and the
// reads of client windows that the display's snapshots are made of. Every request of
// a read is sent before the first reply is awaited, so a read costs a round trip or
// two, not one per window.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/x11_window_snapshot.h"

namespace mervanto::linuxdesk {

class X11Connection {
 public:
  // Nothing when the display cannot be reached.
  static std::unique_ptr<X11Connection> open();
  ~X11Connection();
  X11Connection(const X11Connection&) = delete;
  X11Connection& operator=(const X11Connection&) = delete;

  // The connection broke (the server went away): nothing it still answers counts.
  bool broken() const;

  struct ClientList {
    // Bottom to top: _NET_CLIENT_LIST_STACKING, or without a window manager the root's
    // children.
    std::vector<uint32_t> bottomToTop;
    // Whether a window manager listed them.
    bool managed = false;
    // _NET_ACTIVE_WINDOW, when the window manager names one.
    std::optional<uint32_t> activeWindow;
  };
  // `treeAtOnce` asks for the root's children together with the lists, saving the
  // round trip when there is no window manager and costing a reply of every top-level
  // window when there is one.
  ClientList clientList(bool treeAtOnce);

  // Each window's class, kind, state, title, pid and frame. Without a window manager
  // (`managed` false) only the mapped windows that are not override-redirect are kept:
  // unmapped children of the root are withdrawn or helper windows, override-redirect
  // ones menus and tooltips. A window gone before it could be read is left out.
  std::vector<X11Window> windows(const std::vector<uint32_t>& ids, bool managed);

  enum class ConnectionPids {
    // Windows that name no pid get their connection's as their pid.
    forUndeclared,
    // Every window gets its connection's pid as connectionPid (and as its pid when it
    // names none).
    forEvery,
  };
  // Asks the X-Resource extension, which knows the pid of local clients only.
  void addConnectionPids(std::vector<X11Window>& windows, ConnectionPids which);

  struct WindowClass {
    std::optional<std::string> instanceName;
    std::optional<std::string> className;
  };
  // Asks to be told of each window's property changes and of its destruction, then
  // reads its WM_CLASS: a change after the read comes as an event (see takeChanges).
  // Nothing for a window that is gone.
  std::vector<std::optional<WindowClass>> watchClasses(const std::vector<uint32_t>& ids);

  struct Changes {
    // Windows whose WM_CLASS changed, and windows destroyed, since the last call.
    std::vector<uint32_t> classChanged;
    std::vector<uint32_t> destroyed;
  };
  // The events that have come so far (errors of requests without replies, such as the
  // watch of a window that had gone, are dropped with them).
  Changes takeChanges();

 private:
  struct State;
  explicit X11Connection(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace mervanto::linuxdesk
