// Formatting of log messages and the standard-error log.
#include "platform/unified_log.h"

#include <unistd.h>

#include <cerrno>

namespace mervanto {

std::string_view logLevelName(LogLevel level) {
  switch (level) {
    case LogLevel::debug:
      return "debug";
    case LogLevel::info:
      return "info";
    case LogLevel::notice:
      return "notice";
    case LogLevel::error:
      return "error";
    case LogLevel::fault:
      return "fault";
  }
  return "unknown";
}

std::string formatLogMessage(std::string_view format,
                             std::initializer_list<LogArgument> arguments) {
  std::string out;
  auto next = arguments.begin();
  size_t i = 0;
  while (i < format.size()) {
    char c = format[i++];
    if (c != '%') {
      out += c;
      continue;
    }
    if (i < format.size() && format[i] == '%') {
      out += '%';
      ++i;
      continue;
    }
    // Privacy annotation, then flags, width and length modifiers, then the conversion.
    size_t start = i - 1;
    if (i < format.size() && format[i] == '{') {
      size_t close = format.find('}', i);
      i = close == std::string_view::npos ? format.size() : close + 1;
    }
    while (i < format.size() &&
           std::string_view("-+ #0123456789.hlqjzt").find(format[i]) != std::string_view::npos) {
      ++i;
    }
    if (i >= format.size()) {
      out.append(format.substr(start));
      break;
    }
    char conversion = format[i++];
    if (next == arguments.end()) {
      out += "<?>";
      continue;
    }
    const LogArgument& value = *next++;
    bool wantsString = conversion == '@' || conversion == 's';
    if (const auto* number = std::get_if<int64_t>(&value); number && !wantsString) {
      out += std::to_string(*number);
    } else if (const auto* text = std::get_if<std::string>(&value); text && wantsString) {
      out += *text;
    } else {
      out += "<?>";
    }
  }
  return out;
}

std::string unifiedLogLine(std::string_view subsystem, std::string_view category, LogLevel level,
                           std::string_view message) {
  std::string line;
  line.reserve(subsystem.size() + category.size() + message.size() + 16);
  line += '[';
  line += subsystem;
  line += ':';
  line += category;
  line += "] ";
  line += logLevelName(level);
  line += ": ";
  line += message;
  return line;
}

void StderrUnifiedLog::write(std::string_view subsystem, std::string_view category, LogLevel level,
                             std::string_view message) {
  std::string line = unifiedLogLine(subsystem, category, level, message) + "\n";
  const char* data = line.data();
  size_t left = line.size();
  while (left > 0) {
    ssize_t written = ::write(STDERR_FILENO, data, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;  // Nothing sensible to do when standard error is gone.
    data += written;
    left -= static_cast<size_t>(written);
  }
}

}  // namespace mervanto
