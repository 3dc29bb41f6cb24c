// The monitor's standard-input commands: line framing with its size cap, and the
// apps and markers commands.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Parleyscope/meeting_app.h"

namespace mervanto {

// Marker key to class names, as handed to the Google Meet reader.
using Markers = std::map<std::string, std::vector<std::string>>;

struct AppsCommand {
  MeetingAppSet apps;
  bool operator==(const AppsCommand&) const = default;
};

struct MarkersCommand {
  Markers markers;
  bool operator==(const MarkersCommand&) const = default;
};

// No command: the line is ignored.
struct IgnoredLine {
  bool operator==(const IgnoredLine&) const = default;
};

using MonitorCommand = std::variant<IgnoredLine, AppsCommand, MarkersCommand>;

// One input line (without its newline) as a command. A line that is an apps command
// is never a markers command.
MonitorCommand parseMonitorCommand(std::string_view line);

// Standard-input bytes not yet ended by a newline.
class PendingInput {
 public:
  // Unterminated input beyond this many bytes is discarded.
  static constexpr size_t kLimit = 65536;

  // Adds `bytes` and returns the lines they complete, in order, without newlines.
  std::vector<std::string> append(std::string_view bytes);

  size_t size() const { return data_.size(); }

 private:
  std::string data_;
};

}  // namespace mervanto
