// Panespotter: the settings window monitor, wired to the simulated desktop or to the
// X display of a Linux desktop.
#include "platform/clock.h"
#include "platform/linux/x11_settings_windows.h"
#include "platform/platform_choice.h"
#include "platform/proc_processes.h"
#include "platform/simdesk/desktop_directory.h"
#include "platform/simdesk/sim_desktop.h"
#include "settings-monitor/panespotter.h"
#include "settings-monitor/x11_panespotter.h"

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

// The display of DISPLAY, with the desktops' own settings applications.
int runOnLinuxDesktop() {
  using namespace mervanto;
  runPanespotterOnX11(linuxdesk::desktopSettingsApplications());
}

}  // namespace

int main() {
  using namespace mervanto;
  return runOnChosenPlatform({runOnSimulatedDesktop, runOnLinuxDesktop});
}
