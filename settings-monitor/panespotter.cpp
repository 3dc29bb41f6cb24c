// The Panespotter process.
#include "settings-monitor/panespotter.h"

#include <unistd.h>

#include "platform/files.h"
#include "platform/runtime/dispatch_queue.h"
#include "platform/runtime/repeating_timer.h"

namespace mervanto {

namespace {

// The frame text and its newline go out as two writes.
void pollOnce(SettingsWindowMonitor& monitor, int output) {
  SettingsPollOutcome outcome = monitor.poll();
  if (outcome.exit) ::_exit(0);
  if (outcome.line) {
    writeAll(output, *outcome.line);
    writeAll(output, "\n");
  }
}

}  // namespace

void runPanespotter(SettingsServices services, int output) {
  SettingsWindowMonitor monitor(services);
  MainQueue main;
  pollOnce(monitor, output);
  RepeatingTimer timer(main, kSettingsPollInterval,
                       [&monitor, output] { pollOnce(monitor, output); });
  main.run();
  ::_exit(0);
}

}  // namespace mervanto
