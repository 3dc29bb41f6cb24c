// Parleyscope: the meeting speaker monitor, wired to the simulated desktop or to the
// Linux desktop (AT-SPI accessibility, the X window list, the running browsers).
#include <string>
#include <vector>

#include "Parleyscope/meet_reader.h"
#include "Parleyscope/monitor_process.h"
#include "Parleyscope/speaker_resolver.h"
#include "Parleyscope/teams_reader.h"
#include "Parleyscope/web_accessibility.h"
#include "Parleyscope/zoom_reader.h"
#include "platform/clock.h"
#include "platform/linux/accessibility_bus_switch.h"
#include "platform/linux/atspi_accessibility.h"
#include "platform/linux/proc_workspace.h"
#include "platform/linux/x11_display.h"
#include "platform/linux/x11_window_server.h"
#include "platform/platform_choice.h"
#include "platform/simdesk/desktop_directory.h"
#include "platform/simdesk/sim_desktop.h"
#include "platform/user_directories.h"

namespace {

using namespace mervanto;

// The monitor on the given services, with its readers, resolver and web-accessibility
// manager.
int runMonitorOn(Accessibility& accessibility, WindowServer& windowServer, Workspace& workspace,
                 const Clock& clock, int argc, char** argv) {
  WebAccessibility webAccessibility(accessibility, workspace, userTemporaryDirectory());
  MeetReader meet;
  TeamsReader teams;
  ZoomReader zoom;
  SpeakerResolver resolver;
  MonitorComponents components;
  components.readers = MeetingReaders{&meet, &teams, &zoom};
  components.applyMarkers = [&meet](const Markers& markers) { meet.apply(markers); };
  components.resolve = [&resolver](const MeetingReading& reading) {
    return resolver.resolve(reading);
  };
  components.webAccessibility = &webAccessibility;
  runMonitor(std::vector<std::string>(argv, argv + argc),
             MonitorServices{accessibility, windowServer, workspace, clock}, std::move(components));
  return 0;
}

int runOnSimulatedDesktop(int argc, char** argv) {
  auto directory = simdesk::resolveDesktopDirectoryOrReport();
  if (!directory) return 1;
  SystemClock clock;
  simdesk::SimDesktop desktop(*directory, clock);
  return runMonitorOn(desktop, desktop, desktop, clock, argc, argv);
}

// Browsers on the accessibility bus, their windows placed by the X display; without the bus the
// monitor stops as it does without the permission. The session's accessibility setting, which the
// service turns on for browsers, is recorded beside the monitor's state file.
int runOnLinuxDesktop(int argc, char** argv) {
  SystemClock clock;
  linuxdesk::SessionAccessibilityStatus status;
  linuxdesk::AccessibilityBusSwitch busSwitch(status, userTemporaryDirectory(),
                                              linuxdesk::thisProcess());
  linuxdesk::AtspiAccessibility accessibility(&busSwitch);
  linuxdesk::X11Display display;
  // A window is a browser's when the X server says its client is that browser: a
  // window's _NET_WM_PID is the word of whoever made it.
  linuxdesk::X11WindowServer windowServer(display, linuxdesk::WindowOwners::vouched);
  // Windows are matched with the window list's decorated frames, and a browser's
  // window that others cover is as stale as a minimized one.
  accessibility.setWindowPlacer(
      [&windowServer](int32_t pid, const Rect& area, const std::string& title) {
        return windowServer.placementOf(pid, area, title);
      });
  // A browser showing a window on the user's display while accessibility was off is
  // one the user can restart; any other is still starting, or someone else's.
  accessibility.setWindowOwners([&windowServer] {
    std::vector<int64_t> owners;
    for (const WindowListEntry& window :
         windowServer.copyWindowList(0).value_or(std::vector<WindowListEntry>())) {
      if (window.ownerPid) owners.push_back(*window.ownerPid);
    }
    return owners;
  });
  linuxdesk::ProcWorkspace workspace;
  return runMonitorOn(accessibility, windowServer, workspace, clock, argc, argv);
}

}  // namespace

int main(int argc, char** argv) {
  return runOnChosenPlatform({
      [&] { return runOnSimulatedDesktop(argc, argv); },
      [&] { return runOnLinuxDesktop(argc, argv); },
  });
}
