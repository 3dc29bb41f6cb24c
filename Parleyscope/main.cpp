// Parleyscope: the meeting speaker monitor, wired to the simulated desktop (there is
// no Linux accessibility service yet).
#include <string>
#include <vector>

#include "Parleyscope/meet_reader.h"
#include "Parleyscope/monitor_process.h"
#include "Parleyscope/speaker_resolver.h"
#include "Parleyscope/teams_reader.h"
#include "Parleyscope/web_accessibility.h"
#include "Parleyscope/zoom_reader.h"
#include "platform/clock.h"
#include "platform/platform_choice.h"
#include "platform/simdesk/desktop_directory.h"
#include "platform/simdesk/sim_desktop.h"
#include "platform/user_directories.h"

namespace {

int runOnSimulatedDesktop(int argc, char** argv) {
  using namespace mervanto;
  auto directory = simdesk::resolveDesktopDirectoryOrReport();
  if (!directory) return 1;
  SystemClock clock;
  simdesk::SimDesktop desktop(*directory, clock);
  WebAccessibility webAccessibility(desktop, desktop, userTemporaryDirectory());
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
             MonitorServices{desktop, desktop, desktop, clock}, std::move(components));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace mervanto;
  return runOnChosenPlatform({
      [&] { return runOnSimulatedDesktop(argc, argv); },
      // Without accessibility the monitor stops as it does without the permission.
      [] { return reportUnavailableOnLinux("Parleyscope", "accessibility", 2); },
  });
}
