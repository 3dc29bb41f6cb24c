// The unified log: messages with a subsystem, a category and a level, formatted
// printf-style, one line each.
#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

namespace mervanto {

enum class LogLevel { debug, info, notice, error, fault };

std::string_view logLevelName(LogLevel level);

// One argument of a log message: an integer (for %d, %ld, %u, ...) or a string
// (for %s, %@ and its annotated forms such as %{public}@).
using LogArgument = std::variant<int64_t, std::string>;

// Renders `format` with `arguments`. "%{public}@", "%{private}@" and "%@" render a
// string plainly, "%%" a percent sign. A directive without a matching argument
// renders as "<?>"; surplus arguments are ignored.
std::string formatLogMessage(std::string_view format, std::initializer_list<LogArgument> arguments);

// Where log records go.
class UnifiedLog {
 public:
  virtual ~UnifiedLog() = default;
  // Safe to call from any thread.
  virtual void write(std::string_view subsystem, std::string_view category, LogLevel level,
                     std::string_view message) = 0;
};

// Writes each record as one line to standard error, in a single write so that lines
// of several threads do not interleave:
//   [<subsystem>:<category>] <level>: <message>
// for example "[com.mervanto.desktop.camera:extension] error: sink: startStream without client".
class StderrUnifiedLog : public UnifiedLog {
 public:
  void write(std::string_view subsystem, std::string_view category, LogLevel level,
             std::string_view message) override;
};

// The line StderrUnifiedLog writes, without the line feed.
std::string unifiedLogLine(std::string_view subsystem, std::string_view category, LogLevel level,
                           std::string_view message);

// A subsystem and category bound to a log. Copies are cheap; the log must outlive
// the logger and every copy of it.
class Logger {
 public:
  Logger(UnifiedLog& log, std::string subsystem, std::string category)
      : log_(&log), subsystem_(std::move(subsystem)), category_(std::move(category)) {}

  template <typename... Args>
  void info(std::string_view format, Args&&... args) const {
    log(LogLevel::info, format, std::forward<Args>(args)...);
  }
  template <typename... Args>
  void error(std::string_view format, Args&&... args) const {
    log(LogLevel::error, format, std::forward<Args>(args)...);
  }
  template <typename... Args>
  void log(LogLevel level, std::string_view format, Args&&... args) const {
    log_->write(subsystem_, category_, level, formatLogMessage(format, {argument(args)...}));
  }

 private:
  template <std::integral T>
  static LogArgument argument(T value) {
    return static_cast<int64_t>(value);
  }
  static LogArgument argument(std::string_view value) { return std::string(value); }

  UnifiedLog* log_;
  std::string subsystem_;
  std::string category_;
};

}  // namespace mervanto
