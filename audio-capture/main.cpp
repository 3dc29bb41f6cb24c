// Soundsiphon: the system audio capture, wired to the simulated desktop or to the
// Linux desktop's PipeWire server.
#include <string>
#include <vector>

#include "audio-capture/capture_entry.h"
#include "platform/clock.h"
#include "platform/linux/linux_operating_system.h"
#include "platform/linux/pipewire_audio_hardware.h"
#include "platform/linux/pipewire_preflight.h"
#include "platform/platform_choice.h"
#include "platform/simdesk/desktop_directory.h"
#include "platform/simdesk/sim_audio.h"

namespace {

// Turns the command line into one runSoundsiphon call with the services of the platform that
// runOnChosenPlatform picks. Each runner builds its hardware, system and clock as locals and
// passes them by reference, so they stay alive until that call returns.
int runOnSimulatedDesktop(const std::vector<std::string>& arguments) {
  using namespace mervanto;
  auto directory = simdesk::resolveDesktopDirectoryOrReport();
  // Without a directory none of the simulated services can be built, so the program ends with 1 in
  // every mode.
  if (!directory) return exitDenied;
  // Resolved once at start-up, before anything else runs.
  OptionalPermissionPreflight preflight = simdesk::loadPermissionPreflight(*directory);
  simdesk::SimAudioHardware audio(*directory);
  simdesk::SimOperatingSystem system(*directory);
  simdesk::SimClock clock(*directory);
  // The preflight is held by value and can be moved in; the other three members are references to
  // the locals above.
  return runSoundsiphon(arguments, SoundsiphonServices{audio, system, std::move(preflight), clock});
}

int runOnLinuxDesktop(const std::vector<std::string>& arguments) {
  using namespace mervanto;
  linuxdesk::PipeWireAudioHardware audio;
  linuxdesk::LinuxOperatingSystem system;
  SystemClock clock;
  return runSoundsiphon(
      arguments,
      SoundsiphonServices{audio, system, linuxdesk::pipeWirePermissionPreflight(), clock});
}

}  // namespace

int main(int argc, char** argv) {
  using namespace mervanto;
  // Leaves out the program name, so a start without arguments gives the empty list, which means
  // capture mode.
  std::vector<std::string> arguments(argv + 1, argv + argc);
  return runOnChosenPlatform({
      [&arguments] { return runOnSimulatedDesktop(arguments); },
      [&arguments] { return runOnLinuxDesktop(arguments); },
  });
}
