// The one-shot modes of the camera helper.
#include "camera-helper/helper_entry.h"

#include <algorithm>
#include <array>
#include <ostream>
#include <semaphore>

#include "camera-helper/main_run_loop.h"

namespace mervanto {

// Chooses the helper's mode from its arguments and carries out the one-shot modes, which return
// the exit code of the process. The extension modes start asynchronous work and run the main queue
// until it answers. The camera request blocks on a semaphore instead, and the camera status is
// answered at once.
HelperMode chooseMode(const std::vector<std::string>& arguments) {
  // Only a list without entries means the service; a single empty argument is unrecognised.
  if (arguments.empty()) return HelperMode::service;
  static const std::array<std::pair<const char*, HelperMode>, 5> kOptions{{
      {"--extension-status", HelperMode::extensionStatus},
      {"--install-extension", HelperMode::installExtension},
      {"--update-extension", HelperMode::updateExtension},
      {"--camera-status", HelperMode::cameraStatus},
      {"--request-camera", HelperMode::requestCamera},
  }};
  // The table is the outer loop, so its order wins over the order of the arguments:
  // "--update-extension --install-extension" installs.
  for (const auto& [option, mode] : kOptions) {
    if (std::find(arguments.begin(), arguments.end(), option) != arguments.end()) return mode;
  }
  return HelperMode::unrecognised;
}

int32_t runExtensionStatus(EntryServices& services) {
  // An existing device settles the answer, so the installer is not queried.
  if (services.isExtensionPublishing()) return exitExtensionPublishing;
  auto query = ExtensionPropertiesQuery::create(services.installer);
  // If the main queue stops without an answer, false is used and the extension counts as not
  // enabled.
  bool enabled = runOnMainRunLoop<bool>(
      services.mainQueue, false,
      [&query](std::function<void(bool)> completion) { query->isEnabled(std::move(completion)); });
  return enabled ? exitExtensionNotPublishing : exitExtensionNotEnabled;
}

int32_t runInstallExtension(EntryServices& services, bool replaceOnlyDifferentBuild) {
  auto installer = ExtensionInstaller::create(services.installer);
  const HelperLog& log = services.installer.log;
  log.notice("install: submitting request for %@",
             extensionBundleIdentifier(services.installer.bundles).value_or("nil"));
  using Kind = ExtensionInstaller::Outcome::Kind;
  // Without an outcome the result is exitDenied. The references captured below stay valid because
  // this call blocks until the wait is over.
  return runOnMainRunLoop<int32_t>(
      services.mainQueue, exitDenied, [&](std::function<void(int32_t)> completion) {
        installer->activate(replaceOnlyDifferentBuild,
                            [&log, &services, completion = std::move(completion)](
                                const ExtensionInstaller::Outcome& outcome) {
                              switch (outcome.kind) {
                                case Kind::installed:
                                  log.notice("install: completed");
                                  completion(0);
                                  return;
                                case Kind::upToDate:
                                  completion(exitUpToDate);
                                  return;
                                case Kind::awaitingApproval:
                                  log.notice("install: awaiting user approval");
                                  completion(exitAwaitingApproval);
                                  return;
                                // The only outcome that leaves the switch; the others have
                                // returned by then.
                                case Kind::failed:
                                  break;
                              }
                              log.notice("install: failed: %@", outcome.reason);
                              // The reason also goes to standard error, without the log prefix,
                              // and is flushed before the completion lets the mode end.
                              services.standardError << outcome.reason << "\n" << std::flush;
                              completion(exitDenied);
                            });
      });
}

int32_t runCameraStatus(EntryServices& services) {
  switch (services.capture.authorizationStatus()) {
    case CaptureAuthorizationStatus::authorized:
      return 0;
    case CaptureAuthorizationStatus::notDetermined:
      // Kept apart from a refusal, so that the caller can tell that the user has not decided yet.
      return exitCameraNotDetermined;
    case CaptureAuthorizationStatus::restricted:
    case CaptureAuthorizationStatus::denied:
      break;
  }
  return exitDenied;
}

int32_t runRequestCamera(EntryServices& services) {
  struct Answer {
    std::binary_semaphore given{0};
    bool granted = false;
  };
  // Shared with the callback, because release() may still be running when the waiting thread wakes
  // and returns. A semaphore on this stack could be destroyed under it.
  auto answer = std::make_shared<Answer>();
  services.capture.requestAccess([answer](bool granted) {
    // Written before the release, which makes the value visible to the thread that acquires.
    answer->granted = granted;
    answer->given.release();
  });
  answer->given.acquire();
  return answer->granted ? 0 : exitDenied;
}

}  // namespace mervanto
