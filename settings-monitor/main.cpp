// Panespotter: the settings window monitor, wired to the simulated desktop.
#include "platform/clock.h"
#include "platform/proc_processes.h"
#include "platform/simdesk/desktop_directory.h"
#include "platform/simdesk/sim_desktop.h"
#include "settings-monitor/panespotter.h"

int main() {
  using namespace mervanto;
  auto directory = simdesk::resolveDesktopDirectoryOrReport();
  if (!directory) return 1;
  SystemClock clock;
  simdesk::SimDesktop desktop(*directory, clock);
  // Our own parent is always the real one.
  ProcProcesses processes;
  runPanespotter(SettingsServices{desktop, desktop, processes});
}
