// The monitor's standard-input commands: the apps and markers commands (the line
// framing is PendingInput's).
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Parleyscope/meeting_app.h"
#include "platform/runtime/pending_input.h"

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

}  // namespace mervanto
