// Capture-device discovery on the simulated desktop.
#include "platform/simdesk/sim_capture_devices.h"

#include <algorithm>

#include "platform/simdesk/device_registry.h"

namespace mervanto::simdesk {

SimCaptureDevices::SimCaptureDevices(std::string directory)
    : directory_(std::move(directory)), cameras_(directory_) {}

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

}  // namespace mervanto::simdesk
