// Panespotter: the settings window monitor, wired to the simulated desktop (there is no
// Linux window service yet).
#include "platform/clock.h"
#include "platform/platform_choice.h"
#include "platform/proc_processes.h"
#include "platform/simdesk/desktop_directory.h"
#include "platform/simdesk/sim_desktop.h"
#include "settings-monitor/panespotter.h"

namespace {

int runOnSimulatedDesktop() {
  using namespace mervanto;
  auto directory = simdesk::resolveDesktopDirectoryOrReport();
  if (!directory) return 1;
  SystemClock clock;
  simdesk::SimDesktop desktop(*directory, clock);
  // Our own parent is always the real one.
  ProcProcesses processes;
  runPanespotter(SettingsServices{desktop, desktop, processes});
  return 0;
}

}  // namespace

int main() {
  using namespace mervanto;
  return runOnChosenPlatform({
      runOnSimulatedDesktop,
      // Its only exit: no settings window, no line.
      [] { return reportUnavailableOnLinux("Panespotter", "the window list", 0); },
  });
}
