// The camera helper's log: the platform log facility (echoed to standard error),
// every message prefixed "[MervantoLens] ".
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "platform/unified_log.h"

namespace mervanto {

class HelperLog {
 public:
  explicit HelperLog(UnifiedLog& log) : logger_(log, "com.mervanto.desktop.camera", "helper") {}

  // `format` printf-style, without the prefix, e.g. "install: failed: %@".
  template <typename... Args>
  void log(std::string_view format, Args&&... args) const {
    logger_.log(LogLevel::notice, std::string(kPrefix) + std::string(format),
                std::forward<Args>(args)...);
  }

  static constexpr std::string_view kPrefix = "[MervantoLens] ";

 private:
  Logger logger_;
};

}  // namespace mervanto
