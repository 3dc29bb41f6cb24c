// A running application with the members the process and window tests set.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "platform/workspace.h"

namespace mervanto {

inline RunningApplication runningApplication(int32_t pid,
                                             std::optional<std::string> bundleIdentifier,
                                             std::optional<std::string> bundlePath = {},
                                             bool active = false) {
  RunningApplication app;
  app.pid = pid;
  app.bundleIdentifier = std::move(bundleIdentifier);
  app.bundlePath = std::move(bundlePath);
  app.active = active;
  return app;
}

}  // namespace mervanto
