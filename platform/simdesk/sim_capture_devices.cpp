// Capture-device discovery on the simulated desktop.
#include "platform/simdesk/sim_capture_devices.h"

#include <algorithm>

#include "platform/runtime/async_after.h"
#include "platform/simdesk/camera_hotplug_watch.h"
#include "platform/simdesk/camera_permission.h"
#include "platform/simdesk/desktop_file.h"
#include "platform/simdesk/device_registry.h"
#include "platform/simdesk/sim_capture_session.h"

namespace mervanto::simdesk {

SimCaptureDevices::SimCaptureDevices(std::string directory)
    : directory_(std::move(directory)),
      cameras_(directory_),
      permissionQueue_("com.mervanto.simdesk.camera-permission") {}

SimCaptureDevices::~SimCaptureDevices() = default;

std::vector<CaptureDevice> SimCaptureDevices::discoverVideoDevices(
    const std::vector<CaptureDeviceType>& types) {
  auto wanted = [&](CaptureDeviceType type) {
    return std::find(types.begin(), types.end(), type) != types.end();
  };
  std::vector<CaptureDevice> devices;
  {
    std::lock_guard lock(mutex_);
    for (const SimCamera& camera : cameras_.current().cameras) {
      if (camera.plugged && wanted(camera.type)) {
        devices.push_back(CaptureDevice{camera.uid, camera.name, camera.type});
      }
    }
  }
  if (wanted(CaptureDeviceType::external)) {
    for (const PublishedDevice& device : readPublishedDevices(directory_)) {
      devices.push_back(CaptureDevice{device.deviceUID, device.name, CaptureDeviceType::external});
    }
  }
  return devices;
}

CaptureAuthorizationStatus SimCaptureDevices::authorizationStatus() {
  // An unreadable file reads as a missing one: every permission granted.
  return cameraAuthorization(loadPermissions(directory_, nullptr).value_or(Permissions{}));
}

void SimCaptureDevices::requestAccess(std::function<void(bool granted)> completion) {
  if (!completion) return;
  permissionQueue_.async([this, completion = std::move(completion)]() mutable {
    askForAccess(std::move(completion));
  });
}

void SimCaptureDevices::askForAccess(std::function<void(bool granted)> completion) {
  if (auto granted = requestCameraAccess(directory_)) {
    completion(*granted);
    return;
  }
  asyncAfter(permissionQueue_, 0.1, [this, completion = std::move(completion)]() mutable {
    askForAccess(std::move(completion));
  });
}

std::unique_ptr<CaptureSession> SimCaptureDevices::makeSession(CaptureSessionPreset) {
  // Pictures come at the camera's own size whatever the preset: their user scales.
  return std::make_unique<SimCaptureSession>(directory_);
}

std::unique_ptr<CaptureDeviceObservation> SimCaptureDevices::observeDeviceChanges(
    CaptureDeviceChangeHandler handler) {
  return watchCameraHotplug(directory_, std::move(handler));
}

}  // namespace mervanto::simdesk
