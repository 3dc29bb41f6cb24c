// Formatting of log messages and the standard-error log.
#include "platform/unified_log.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace mervanto {
namespace {

// Renders log messages as text and writes them to standard error as lines. A format and its
// arguments become a message in formatLogMessage, unifiedLogLine adds the prefix and escapes the
// message's control characters, and StderrUnifiedLog::write sends the line. escapeLogText is a
// stricter, separate step for a string before it becomes an argument; it shares the control
// character helpers with unifiedLogLine.
constexpr char kHexDigits[] = "0123456789ABCDEF";

// Appends the escape of a C0 control character or DEL.
void appendControlEscape(std::string& out, unsigned char byte) {
  switch (byte) {
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    default:
      out += "\\x";
      // There are two digits even for small values, so 7 gives \x07 and a digit that follows in
      // the text cannot be read as part of the escape.
      out += kHexDigits[byte >> 4];
      out += kHexDigits[byte & 0xF];
  }
}

bool isControlByte(unsigned char byte) {
  return byte < 0x20 || byte == 0x7F;
}

// The length of the well-formed UTF-8 sequence of more than one byte at the start of
// `text`, and its code point; 0 when there is none.
size_t multiByteSequence(std::string_view text, uint32_t* codePoint) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  // The text must not be empty, since this reads without a check; later bytes are read after the
  // size test below.
  unsigned char lead = byte(0);
  size_t length = 0;
  uint32_t value = 0, lowest = 0;
  // C0 and C1 are left out because they could start nothing but overlong forms.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1F, lowest = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F, lowest = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07, lowest = 0x10000;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 80 A8 goes from 2 to 0x80 to 0x2028.
    value = (value << 6) | (byte(i) & 0x3F);
  }
  // No overlong forms, no surrogates, nothing beyond U+10FFFF.
  if (value < lowest || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) return 0;
  *codePoint = value;
  return length;
}

}  // namespace

std::string escapeLogText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    auto byte = static_cast<unsigned char>(text[i]);
    // Without this, a backslash followed by the letter n would come out the same as an escaped
    // line feed.
    if (byte == '\\') {
      out += "\\\\";
      ++i;
      continue;
    }
    if (isControlByte(byte)) {
      appendControlEscape(out, byte);
      ++i;
      continue;
    }
    if (byte < 0x80) {
      out += static_cast<char>(byte);
      ++i;
      continue;
    }
    uint32_t codePoint = 0;
    size_t length = multiByteSequence(text.substr(i), &codePoint);
    // One byte is consumed, not the length its lead byte promised, so a valid character right
    // after a broken sequence is still recognised.
    if (length == 0) {
      // Not UTF-8: the byte itself.
      out += "\\x";
      out += kHexDigits[byte >> 4];
      out += kHexDigits[byte & 0xF];
      ++i;
    } else if (codePoint <= 0x9F || codePoint == 0x2028 || codePoint == 0x2029) {
      // Sequences of several bytes start at U+0080, so values up to 0x9F are the C1 controls. Four
      // digits are enough, as the largest value here is 0x2029.
      out += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4)
        out += kHexDigits[(codePoint >> shift) & 0xF];
      i += length;
    } else {
      out.append(text.substr(i, length));
      i += length;
    }
  }
  return out;
}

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
    // An unclosed brace moves the position to the end, and the check after the modifiers then
    // copies the directive out as it stands.
    if (i < format.size() && format[i] == '{') {
      size_t close = format.find('}', i);
      i = close == std::string_view::npos ? format.size() : close + 1;
    }
    // Modifiers are skipped, not applied: %05d with 7 renders as 7.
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
    // The argument is used up even when its type does not fit, so the directives after it keep
    // their own arguments.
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
  // The 16 covers six bytes of punctuation and a level name of at most seven; escapes can still
  // make the line grow.
  line.reserve(subsystem.size() + category.size() + message.size() + 16);
  line += '[';
  line += subsystem;
  line += ':';
  line += category;
  line += "] ";
  line += logLevelName(level);
  line += ": ";
  // Backslashes pass unchanged, because doubling them would spoil escapes that escapeLogText
  // already put into the message.
  for (char c : message) {
    if (isControlByte(static_cast<unsigned char>(c))) {
      appendControlEscape(line, static_cast<unsigned char>(c));
    } else {
      line += c;
    }
  }
  return line;
}

void StderrUnifiedLog::write(std::string_view subsystem, std::string_view category, LogLevel level,
                             std::string_view message) {
  std::string line = unifiedLogLine(subsystem, category, level, message) + "\n";
  const char* data = line.data();
  size_t left = line.size();
  // A write can accept fewer bytes than it was given, so the loop carries on from the first unsent
  // byte; an interrupted call is simply repeated.
  while (left > 0) {
    ssize_t written = ::write(STDERR_FILENO, data, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;  // Nothing sensible to do when standard error is gone.
    data += written;
    left -= static_cast<size_t>(written);
  }
}

}  // namespace mervanto
