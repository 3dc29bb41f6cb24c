// MervantoLens: the camera helper, wired to the simulated desktop (there is no Linux
// camera system yet). It chooses its mode from the command line: a one-shot query or
// installation, or the camera service.
#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "camera-helper/camera_discovery.h"
#include "camera-helper/helper_entry.h"
#include "camera-helper/helper_service.h"
#include "camera-helper/sink_feeder.h"
#include "camera-shared/camera_extension_shared.h"
#include "camera-shared/font_set.h"
#include "platform/bundles.h"
#include "platform/child_task.h"
#include "platform/clock.h"
#include "platform/platform_choice.h"
#include "platform/proc_processes.h"
#include "platform/runtime/dispatch_queue.h"
#include "platform/runtime/queue_timer.h"
#include "platform/simdesk/desktop_directory.h"
#include "platform/simdesk/launchctl_file.h"
#include "platform/simdesk/sim_audio.h"
#include "platform/simdesk/sim_capture_devices.h"
#include "platform/simdesk/sim_desktop.h"
#include "platform/simdesk/sim_media_devices.h"
#include "platform/simdesk/sim_notify_center.h"
#include "platform/simdesk/sim_processes.h"
#include "platform/simdesk/sim_shared_defaults.h"
#include "platform/simdesk/sim_system_extensions.h"
#include "platform/unified_log.h"

namespace {

// The command line without the program path, for the life of the process.
std::vector<std::string> arguments;

// The camera service, started when there are no arguments; it runs for the life of
// the process.
int runCameraService() {
  using namespace mervanto;
  auto directory = simdesk::resolveDesktopDirectoryOrReport();
  if (!directory) return exitDenied;
  // Frame-sized buffers come and go on several threads. With glibc's sliding mmap
  // threshold, freed ones stay in the threads' arenas and the service's memory
  // creeps up for hours; a fixed threshold hands every such buffer back at once.
  ::mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  // Static: the service's queues and timers may still run while main returns.
  static SystemClock clock;
  static simdesk::SimMediaDevices media(*directory);
  static simdesk::SimCaptureDevices capture(*directory);
  static simdesk::SimSharedDefaultsSuites defaults(*directory);
  static simdesk::SimNotifyCenter notifyCenter(*directory);
  static simdesk::SimDesktop desktop(*directory, clock);
  static ProcProcesses kernelProcesses;
  static simdesk::SimProcesses processes(*directory, kernelProcesses);
  static StderrUnifiedLog log;
  static const std::unique_ptr<FontSet> fonts = FontSet::load();
  const CameraExtensionShared& shared = CameraExtensionShared::current();
  FeederServices feederServices{media, capture,     shared,  clock,
                                log,   fonts.get(), nullptr, dispatchTimers()};
  HelperServiceDependencies dependencies{media,
                                         capture,
                                         defaults,
                                         notifyCenter,
                                         desktop,
                                         processes,
                                         clock,
                                         log,
                                         shared,
                                         SinkFeeder::factory(feederServices),
                                         dispatchTimers(),
                                         STDIN_FILENO,
                                         {},
                                         {},
                                         true};
  return runHelperService(std::move(dependencies));
}

// Without the camera system every mode fails as its protocol reports failure: the
// extension gives no answer, installing fails, the camera counts as denied and the
// service stops as when its host has gone.
int runOnLinux(mervanto::HelperMode mode) {
  using namespace mervanto;
  if (mode == HelperMode::unrecognised) return exitDenied;
  int status = mode == HelperMode::extensionStatus ? exitExtensionNotEnabled : exitDenied;
  return reportUnavailableOnLinux("MervantoLens", "the camera system", status);
}

int runOnSimulatedDesktop(mervanto::HelperMode mode) {
  using namespace mervanto;
  if (mode == HelperMode::unrecognised) return exitDenied;
  if (mode == HelperMode::service) return runCameraService();

  auto directory = simdesk::resolveDesktopDirectoryOrReport();
  if (!directory) return exitDenied;
  ExecutableBundles bundles;
  simdesk::SimSystemExtensions extensions(*directory, bundles);
  simdesk::SimOperatingSystem system(*directory);
  simdesk::SimCaptureDevices capture(*directory);
  simdesk::SimMediaDevices media(*directory);
  SpawnedChildTasks tasks;
  StderrUnifiedLog log;
  MainQueue mainQueue;
  CameraDiscovery discovery(media, capture, CameraExtensionShared::current());

  EntryServices services{
      InstallerServices{extensions, mainQueue, bundles, tasks, system, ::getuid(),
                        simdesk::launchctlLocation(*directory), HelperLog(log)},
      mainQueue,
      capture,
      [&discovery] { return discovery.isExtensionPublishing(); },
      std::cerr,
  };
  switch (mode) {
    case HelperMode::extensionStatus:
      return runExtensionStatus(services);
    case HelperMode::installExtension:
      return runInstallExtension(services, false);
    case HelperMode::updateExtension:
      return runInstallExtension(services, true);
    case HelperMode::cameraStatus:
      return runCameraStatus(services);
    case HelperMode::requestCamera:
      return runRequestCamera(services);
    case HelperMode::service:
    case HelperMode::unrecognised:
      break;
  }
  return exitDenied;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace mervanto;
  // A vanished reader makes writes fail instead of ending the process.
  ::signal(SIGPIPE, SIG_IGN);
  arguments.assign(argv + 1, argv + argc);
  HelperMode mode = chooseMode(arguments);
  return runOnChosenPlatform({
      [mode] { return runOnSimulatedDesktop(mode); },
      [mode] { return runOnLinux(mode); },
  });
}
