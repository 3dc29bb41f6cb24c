// The window server's list of windows, with owner process, layer and bounds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/geometry.h"

namespace mervanto {

// One window of the list. Every member may be missing, as in the system's own list.
struct WindowListEntry {
  std::optional<int64_t> ownerPid;
  std::optional<std::string> ownerName;
  std::optional<int64_t> layer;
  std::optional<Rect> bounds;
  bool operator==(const WindowListEntry&) const = default;
};

// Options of the window list, with the system's values.
inline constexpr uint32_t kWindowListOptionOnScreenOnly = 1;
inline constexpr uint32_t kWindowListExcludeDesktopElements = 16;

class WindowServer {
 public:
  virtual ~WindowServer() = default;

  // The windows in front-to-back order, or nothing when the list cannot be had.
  virtual std::optional<std::vector<WindowListEntry>> copyWindowList(uint32_t options) = 0;
};

}  // namespace mervanto
