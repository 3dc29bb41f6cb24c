// A connection to the X display of DISPLAY, and snapshots of all its client windows.
#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include "platform/linux/x11_window_snapshot.h"

namespace mervanto::linuxdesk {

class X11Connection;

class X11Display : public X11WindowSource {
 public:
  // Connects at the first snapshot, not here.
  X11Display();
  ~X11Display();
  X11Display(const X11Display&) = delete;
  X11Display& operator=(const X11Display&) = delete;

  // The client windows now: the window manager's stacking list (_NET_CLIENT_LIST_STACKING),
  // or without one the root's mapped children that are not pop-ups (override-redirect),
  // each with its owner, class, kind, state and outer frame. A window that is gone
  // before it could be read is left out. Nothing when no display can be reached; a
  // connection that broke is made again at the next snapshot. Thread-safe: one
  // snapshot at a time.
  std::optional<X11WindowSnapshot> snapshot() override;

 private:
  std::mutex mutex_;
  std::unique_ptr<X11Connection> connection_;
};

}  // namespace mervanto::linuxdesk
