// Voicewatch: the microphone activity monitor, wired to the simulated desktop (its
// Linux audio objects are not there yet).
#include "mic-monitor/voicewatch.h"
#include "platform/clock.h"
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

}  // namespace

int main() {
  using namespace mervanto;
  return runOnChosenPlatform({
      runOnSimulatedDesktop,
      // A monitor that could never write a line stops at once instead.
      [] { return reportUnavailableOnLinux("Voicewatch", "the audio process list", 1); },
  });
}
