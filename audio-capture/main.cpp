// Soundsiphon: the system audio capture, wired to the simulated desktop (its Linux
// audio services are not there yet).
#include <string>
#include <vector>

#include "audio-capture/capture_entry.h"
#include "platform/platform_choice.h"
#include "platform/simdesk/desktop_directory.h"
#include "platform/simdesk/sim_audio.h"

namespace {

int runOnSimulatedDesktop(const std::vector<std::string>& arguments) {
  using namespace mervanto;
  auto directory = simdesk::resolveDesktopDirectoryOrReport();
  if (!directory) return exitDenied;
  // Resolved once at start-up, before anything else runs.
  OptionalPermissionPreflight preflight = simdesk::loadPermissionPreflight(*directory);
  simdesk::SimAudioHardware audio(*directory);
  simdesk::SimOperatingSystem system(*directory);
  simdesk::SimClock clock(*directory);
  return runSoundsiphon(arguments, SoundsiphonServices{audio, system, std::move(preflight), clock});
}

}  // namespace

int main(int argc, char** argv) {
  using namespace mervanto;
  std::vector<std::string> arguments(argv + 1, argv + argc);
  return runOnChosenPlatform({
      [&arguments] { return runOnSimulatedDesktop(arguments); },
      [] { return reportUnavailableOnLinux("Soundsiphon", "system audio capture", exitDenied); },
  });
}
