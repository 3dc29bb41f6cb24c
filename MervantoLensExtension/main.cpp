// MervantoLensExtension: the camera extension, wired to the simulated desktop (there is
// no Linux camera-extension host yet). It publishes its virtual cameras and serves them
// until the system ends it.
#include <cstdlib>
#include <memory>
#include <string>

#include "MervantoLensExtension/extension_provider_source.h"
#include "MervantoLensExtension/extension_services.h"
#include "camera-shared/camera_extension_shared.h"
#include "camera-shared/font_set.h"
#include "platform/clock.h"
#include "platform/platform_choice.h"
#include "platform/proc_processes.h"
#include "platform/runtime/async_after.h"
#include "platform/runtime/dispatch_queue.h"
#include "platform/simdesk/desktop_directory.h"
#include "platform/simdesk/sim_application_registry.h"
#include "platform/simdesk/sim_camera_extension_host.h"
#include "platform/simdesk/sim_code_signing.h"
#include "platform/simdesk/sim_notify_center.h"
#include "platform/simdesk/sim_shared_defaults.h"

namespace {

// The one provider source of the process, kept for its whole life.
std::shared_ptr<mervanto::ExtensionProviderSource> providerSource;

int runOnSimulatedDesktop() {
  using namespace mervanto;
  auto directory = simdesk::resolveDesktopDirectoryOrReport();
  if (!directory) return 1;

  // The platform's services live as long as the process: nothing is torn down, the
  // system ends the extension.
  static SystemClock clock;
  static ProcProcesses processes;
  static simdesk::SimCodeSigning codeSigning(*directory, processes);
  static simdesk::SimApplicationRegistry applications(*directory);
  static simdesk::SimCameraExtensionHost host(*directory);
  static simdesk::SimSharedDefaultsSuites defaults(*directory);
  static simdesk::SimNotifyCenter notifyCenter(*directory);
  static StderrUnifiedLog log;
  static std::unique_ptr<FontSet> fonts = FontSet::load();
  // Stands for the system's user-interactive work queue.
  static SerialQueue retries("com.mervanto.desktop.camera.retry");
  static MainQueue mainQueue;

  ExtensionServices services{
      host,
      defaults,
      notifyCenter,
      codeSigning,
      processes,
      applications,
      clock,
      log,
      CameraExtensionShared::current(),
      fonts.get(),
      [](double seconds, std::function<void()> work) {
        asyncAfter(retries, seconds, std::move(work));
      },
      dispatchTimers(),
      [](const std::string& message) {
        log.write("com.mervanto.desktop.camera", "extension", LogLevel::fault, message);
        std::_Exit(1);
      },
  };

  providerSource = ExtensionProviderSource::create(std::move(services));
  host.startService(providerSource->provider());
  mainQueue.run();
  return 0;
}

}  // namespace

int main() {
  using namespace mervanto;
  return runOnChosenPlatform({
      runOnSimulatedDesktop,
      [] {
        return reportUnavailableOnLinux("MervantoLensExtension", "the camera-extension host", 1);
      },
  });
}
