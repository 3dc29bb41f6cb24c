// Voicewatch: the microphone activity monitor, wired to the simulated desktop.
#include "mic-monitor/voicewatch.h"
#include "platform/clock.h"
#include "platform/proc_processes.h"
#include "platform/simdesk/desktop_directory.h"
#include "platform/simdesk/sim_audio_objects.h"
#include "platform/simdesk/sim_desktop.h"
#include "platform/simdesk/sim_processes.h"

int main() {
  using namespace mervanto;
  auto directory = simdesk::resolveDesktopDirectoryOrReport();
  if (!directory) return 1;
  SystemClock clock;
  simdesk::SimDesktop desktop(*directory, clock);
  ProcProcesses realProcesses;
  simdesk::SimProcesses processes(*directory, realProcesses);
  simdesk::SimAudioObjects audio(*directory);
  runVoicewatch(MicServices{audio, desktop, processes});
}
