// The monitor process: start-up, the poll loop with its output rule, the
// standard-input commands and the single exit path.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Parleyscope/meeting_window_reader.h"
#include "Parleyscope/monitor_commands.h"
#include "Parleyscope/web_accessibility.h"

namespace mervanto {

// The components the monitor calls; each may be missing.
struct MonitorComponents {
  MeetingReaders readers;
  // Hands a markers command to the Google Meet reader.
  std::function<void(const Markers&)> applyMarkers;
  std::function<MeetingReading(const MeetingReading&)> resolve;
  WebAccessibility* webAccessibility = nullptr;
};

struct MonitorStreams {
  int input = 0;
  int output = 1;
  int error = 2;
};

// Runs the monitor with `arguments` (program name first) until it exits; never returns.
[[noreturn]] void runMonitor(const std::vector<std::string>& arguments, MonitorServices services,
                             MonitorComponents components, MonitorStreams streams = {});

}  // namespace mervanto
