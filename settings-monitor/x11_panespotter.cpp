// The Linux desktop's services of the settings window monitor.
#include "settings-monitor/x11_panespotter.h"

#include <utility>

#include "platform/linux/x11_class_windows.h"
#include "platform/linux/x11_window_server.h"
#include "platform/linux/x11_workspace.h"
#include "platform/proc_processes.h"
#include "settings-monitor/panespotter.h"

namespace mervanto {

void runPanespotterOnX11(std::vector<linuxdesk::SettingsApplication> applications) {
  ProcProcesses processes;
  linuxdesk::SettingsWindowRule settings(std::move(applications), processes);
  linuxdesk::X11ClassWindows windows([&settings](const std::optional<std::string>& instanceName,
                                                 const std::optional<std::string>& className) {
    return settings.hasSettingsClass(instanceName, className);
  });
  linuxdesk::X11Workspace workspace(windows, settings);
  // A window's owner is the process the X server vouches for, not the one it names.
  linuxdesk::X11WindowServer windowServer(windows, linuxdesk::WindowOwners::vouched);
  runPanespotter(SettingsServices{workspace, windowServer, processes});
}

}  // namespace mervanto
