// The camera helper's entry: the exit codes, the choice of mode from the command
// line, and the one-shot modes.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "camera-helper/extension_installer.h"
#include "platform/capture_devices.h"

namespace mervanto {

inline constexpr int32_t exitDenied = 1;
inline constexpr int32_t exitAwaitingApproval = 2;
inline constexpr int32_t exitUpToDate = 4;
// The camera service ends itself so that its supervisor starts a fresh one.
inline constexpr int32_t exitRespawn = 75;

// --extension-status: publishing, enabled but not publishing, neither.
inline constexpr int32_t exitExtensionPublishing = 0;
inline constexpr int32_t exitExtensionNotPublishing = 5;
inline constexpr int32_t exitExtensionNotEnabled = 3;
// --camera-status: not determined.
inline constexpr int32_t exitCameraNotDetermined = 3;

enum class HelperMode {
  extensionStatus,
  installExtension,
  updateExtension,
  cameraStatus,
  requestCamera,
  // No arguments at all: the camera service.
  service,
  // Any other argument list.
  unrecognised,
};

// The first option of the table found anywhere among `arguments` (the program
// path not included) decides; everything else is ignored.
HelperMode chooseMode(const std::vector<std::string>& arguments);

// What the one-shot modes use. Everything outlives the calls.
struct EntryServices {
  InstallerServices installer;
  MainQueue& mainQueue;
  CaptureDevices& capture;
  // Whether the extension's virtual camera device exists.
  std::function<bool()> isExtensionPublishing;
  std::ostream& standardError;
};

int32_t runExtensionStatus(EntryServices& services);
int32_t runInstallExtension(EntryServices& services, bool replaceOnlyDifferentBuild);
int32_t runCameraStatus(EntryServices& services);
int32_t runRequestCamera(EntryServices& services);

}  // namespace mervanto
