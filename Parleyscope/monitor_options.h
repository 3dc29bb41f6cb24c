// The monitor's command line: poll interval, the apps to watch from start, dump mode.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Parleyscope/meeting_app.h"

namespace mervanto {

struct MonitorOptions {
  // Seconds between polls.
  double pollInterval = 0.5;
  MeetingAppSet initialApps = {MeetingApp::meet, MeetingApp::teams, MeetingApp::zoom};
  bool dump = false;
};

// Reads the options from `arguments` (program name first). Each option is taken
// from its first occurrence, with the next argument as its value; anything else is
// ignored.
MonitorOptions parseMonitorOptions(const std::vector<std::string>& arguments);

// The whole argument as one real number in the C locale, or nothing.
std::optional<double> parseRealNumber(const std::string& text);

// The apps named in a comma-separated list; unknown names are ignored.
MeetingAppSet parseAppList(std::string_view list);

}  // namespace mervanto
