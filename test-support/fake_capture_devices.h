// In-memory capture-device discovery for unit tests.
#pragma once

#include <algorithm>
#include <vector>

#include "platform/capture_devices.h"

namespace mervanto {

class FakeCaptureDevices : public CaptureDevices {
 public:
  // The devices discovery finds, in its order.
  std::vector<CaptureDevice> devices;
  // The types of the last discovery.
  std::vector<CaptureDeviceType> askedTypes;

  std::vector<CaptureDevice> discoverVideoDevices(
      const std::vector<CaptureDeviceType>& types) override {
    askedTypes = types;
    std::vector<CaptureDevice> found;
    for (const CaptureDevice& device : devices) {
      if (std::find(types.begin(), types.end(), device.deviceType) != types.end()) {
        found.push_back(device);
      }
    }
    return found;
  }
};

}  // namespace mervanto
