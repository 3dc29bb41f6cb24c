// Panespotter: the settings window monitor, wired to the simulated desktop or to the
// X display of a Linux desktop.
#include "platform/clock.h"
#include "platform/linux/x11_display.h"
#include "platform/linux/x11_window_server.h"
#include "platform/linux/x11_workspace.h"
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

// The display of DISPLAY; without one there is no window, and the monitor gives up as
// its protocol says.
int runOnLinuxDesktop() {
  using namespace mervanto;
  linuxdesk::X11Display display;
  linuxdesk::X11Workspace workspace(display);
  linuxdesk::X11WindowServer windowServer(display);
  ProcProcesses processes;
  runPanespotter(SettingsServices{workspace, windowServer, processes});
  return 0;
}

}  // namespace

int main() {
  using namespace mervanto;
  return runOnChosenPlatform({runOnSimulatedDesktop, runOnLinuxDesktop});
}
