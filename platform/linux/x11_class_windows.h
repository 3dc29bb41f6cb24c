// Snapshots of the client windows of some WM_CLASS values only, at a cost that does
// not grow with the other windows of the display.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "platform/linux/x11_window_snapshot.h"

namespace mervanto::linuxdesk {

class X11Connection;

// Whether a window of that WM_CLASS (instance name, class name) is one to read.
using WindowClassChoice = std::function<bool(const std::optional<std::string>& instanceName,
                                             const std::optional<std::string>& className)>;

class X11ClassWindows : public X11WindowSource {
 public:
  // Connects at the first snapshot, not here.
  explicit X11ClassWindows(WindowClassChoice chosen);
  ~X11ClassWindows() override;
  X11ClassWindows(const X11ClassWindows&) = delete;
  X11ClassWindows& operator=(const X11ClassWindows&) = delete;

  // The client windows now whose class `chosen` takes, and the active window whatever
  // its class, each read in full as X11Display reads it, with its connection's pid,
  // in the stacking order of the display's client list (see X11Display::snapshot).
  // The other windows cost only their place in the list: each window's class is read
  // once, when it first appears in the list, and again when the server reports a
  // change of it (or the window's end: its id may be taken by a later window). Nothing
  // when no display can be reached; a connection that broke is made again at the next
  // snapshot. Not thread-safe.
  std::optional<X11WindowSnapshot> snapshot() override;

 private:
  WindowClassChoice chosen_;
  std::unique_ptr<X11Connection> connection_;
  // Each window of the last client list, by its id: whether `chosen_` takes it, and
  // the number of the last list that held it.
  struct Known {
    bool chosen = false;
    uint64_t listNumber = 0;
  };
  std::unordered_map<uint32_t, Known> windows_;
  uint64_t listNumber_ = 0;
};

}  // namespace mervanto::linuxdesk
