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

// `text` made safe to carry into a log message, for strings that another process
// controls (a client's executable path or signing identifier): a backslash is
// doubled; line feed, carriage return and tab become \n, \r and \t; the other
// control characters become \xNN (C0 controls and DEL) or \uNNNN (C1 controls and the
// line and paragraph separators U+2028 and U+2029); every byte that is not part of
// well-formed UTF-8 becomes \xNN. The result is one line of printable UTF-8, and two
// different texts never give the same result.
std::string escapeLogText(std::string_view text);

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
// A control character in the record (C0 or DEL) is written as \n, \r, \t or \xNN, so
// a record never spans or starts another line.
class StderrUnifiedLog : public UnifiedLog {
 public:
  void write(std::string_view subsystem, std::string_view category, LogLevel level,
             std::string_view message) override;
};

// The line StderrUnifiedLog writes, without the line feed, its control characters
// escaped.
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
