// Where the settings window is, as the host is told.
#pragma once

#include <optional>
#include <string>

namespace mervanto {

// When `visible` is false all four measures are 0.
struct SettingsFrame {
  bool visible = false;
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const SettingsFrame&) const = default;
};

// {"visible":...,"x":...,"y":...,"width":...,"height":...}, compact, without the
// newline; nothing when it cannot be encoded (a measure that is not finite).
std::optional<std::string> encodeSettingsFrame(const SettingsFrame& frame);

}  // namespace mervanto
