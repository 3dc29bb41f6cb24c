// The JSON form of a settings frame.
#include "settings-monitor/settings_frame.h"

#include <cmath>

#include <nlohmann/json.hpp>

namespace mervanto {

std::optional<std::string> encodeSettingsFrame(const SettingsFrame& frame) {
  for (double measure : {frame.x, frame.y, frame.width, frame.height}) {
    if (!std::isfinite(measure)) return std::nullopt;
  }
  nlohmann::ordered_json json = {{"visible", frame.visible},
                                 {"x", frame.x},
                                 {"y", frame.y},
                                 {"width", frame.width},
                                 {"height", frame.height}};
  return json.dump();
}

}  // namespace mervanto
