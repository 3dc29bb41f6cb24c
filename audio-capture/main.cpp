// Soundsiphon: the system audio capture, wired to the simulated desktop.
#include <string>
#include <vector>

#include "audio-capture/capture_entry.h"
#include "platform/simdesk/desktop_directory.h"
#include "platform/simdesk/sim_audio.h"

int main(int argc, char** argv) {
  using namespace mervanto;
  auto directory = simdesk::resolveDesktopDirectoryOrReport();
  if (!directory) return exitDenied;
  // Resolved once at start-up, before anything else runs.
  OptionalPermissionPreflight preflight = simdesk::loadPermissionPreflight(*directory);
  simdesk::SimAudioHardware audio(*directory);
  simdesk::SimOperatingSystem system(*directory);
  simdesk::SimClock clock(*directory);
  return runSoundsiphon(std::vector<std::string>(argv + 1, argv + argc),
                        SoundsiphonServices{audio, system, std::move(preflight), clock});
}
