// The simulated desktop's capture-device discovery: the plugged cameras of
// cameras.json and the virtual cameras the extension publishes.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/capture_devices.h"
#include "platform/simdesk/camera_file.h"

namespace mervanto::simdesk {

// Thread-safe. Lists the plugged cameras of the requested types in file order,
// then, when external cameras are asked for, the registry's devices as external
// cameras (uniqueID = device UID, localizedName = device name): the capture
// framework offers a published virtual camera like any other, and discovery must
// tell them apart itself.
class SimCaptureDevices : public CaptureDevices {
 public:
  explicit SimCaptureDevices(std::string directory);

  std::vector<CaptureDevice> discoverVideoDevices(
      const std::vector<CaptureDeviceType>& types) override;

 private:
  const std::string directory_;
  std::mutex mutex_;
  CamerasFileWatcher cameras_;
};

}  // namespace mervanto::simdesk
