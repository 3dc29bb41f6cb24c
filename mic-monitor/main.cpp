// Voicewatch: the microphone activity monitor, wired to the simulated desktop or to
// the Linux desktop's PipeWire server and installed applications.
#include <cstdlib>

#include "mic-monitor/voicewatch.h"
#include "platform/clock.h"
#include "platform/linux/desktop_applications.h"
#include "platform/linux/pipewire_audio_objects.h"
#include "platform/platform_choice.h"
#include "platform/proc_processes.h"
#include "platform/simdesk/desktop_directory.h"
#include "platform/simdesk/sim_audio_objects.h"
#include "platform/simdesk/sim_desktop.h"
#include "platform/simdesk/sim_processes.h"

namespace {

int runOnSimulatedDesktop() {
  using namespace mervanto;
  auto directory = simdesk::resolveDesktopDirectoryOrReport();
  if (!directory) return 1;
  SystemClock clock;
  simdesk::SimDesktop desktop(*directory, clock);
  ProcProcesses realProcesses;
  simdesk::SimProcesses processes(*directory, realProcesses);
  simdesk::SimAudioObjects audio(*directory);
  runVoicewatch(MicServices{audio, desktop, processes});
  return 0;
}

int runOnLinuxDesktop() {
  using namespace mervanto;
  linuxdesk::DesktopEntrySearch search{
      linuxdesk::applicationDirectories(std::getenv("XDG_DATA_HOME"), std::getenv("XDG_DATA_DIRS"),
                                        std::getenv("HOME")),
      linuxdesk::programDirectories(std::getenv("PATH"))};
  linuxdesk::ProcProcessFacts facts;
  linuxdesk::DesktopApplications applications(std::move(search), facts);
  ProcProcesses processes;
  linuxdesk::PipeWireAudioObjects audio;
  runVoicewatch(MicServices{audio, applications, processes});
  return 0;
}

}  // namespace

int main() {
  using namespace mervanto;
  return runOnChosenPlatform({
      runOnSimulatedDesktop,
      runOnLinuxDesktop,
  });
}
