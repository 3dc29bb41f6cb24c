// The camera helper's log: the platform log facility (echoed to standard error),
// subsystem "com.mervanto.desktop.camera", every message prefixed "[MervantoLens] ".
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "platform/unified_log.h"

namespace mervanto {

class HelperLog {
 public:
  // `category`: "helper" for the installer and the service, "feeder" for the feeders.
  explicit HelperLog(UnifiedLog& log, std::string category = "helper")
      : logger_(log, "com.mervanto.desktop.camera", std::move(category)) {}

  // `format` printf-style, without the prefix, e.g. "install: failed: %@".
  template <typename... Args>
  void notice(std::string_view format, Args&&... args) const {
    log(LogLevel::notice, format, std::forward<Args>(args)...);
  }
  template <typename... Args>
  void info(std::string_view format, Args&&... args) const {
    log(LogLevel::info, format, std::forward<Args>(args)...);
  }
  template <typename... Args>
  void error(std::string_view format, Args&&... args) const {
    log(LogLevel::error, format, std::forward<Args>(args)...);
  }

  static constexpr std::string_view kPrefix = "[MervantoLens] ";

 private:
  template <typename... Args>
  void log(LogLevel level, std::string_view format, Args&&... args) const {
    logger_.log(level, std::string(kPrefix) + std::string(format), std::forward<Args>(args)...);
  }

  Logger logger_;
};

}  // namespace mervanto
