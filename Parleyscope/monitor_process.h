// The monitor process: start-up, the poll loop with its output rule, the
// standard-input commands and the single exit path.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Parleyscope/meeting_window_reader.h"
#include "Parleyscope/monitor_commands.h"

namespace mervanto {

// Turns web content's accessibility on before reading and off again afterwards.
class WebAccessibilityControl : public WebAccessibilityPreparer {
 public:
  // Undoes the changes made for applications of these apps.
  virtual void restore(const MeetingAppSet& apps) = 0;
  // Undoes every outstanding change and refuses further preparation.
  virtual void restoreAll() = 0;
  // Undoes what an earlier run that ended abnormally left behind.
  virtual void recover() = 0;
  // Whether changes are recorded in the state file; the tree dump turns this off.
  virtual void setPersists(bool persists) = 0;
};

// The components the monitor calls; each may be missing.
struct MonitorComponents {
  MeetingReaders readers;
  // Hands a markers command to the Google Meet reader.
  std::function<void(const Markers&)> applyMarkers;
  std::function<MeetingReading(const MeetingReading&)> resolve;
  WebAccessibilityControl* webAccessibility = nullptr;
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
