// The camera capture framework's device discovery: the video capture devices of
// chosen types that an application may open, in the system's order.
#pragma once

#include <string>
#include <vector>

namespace mervanto {

enum class CaptureDeviceType { builtInWideAngleCamera, external, continuityCamera };

// One capture device as discovery reports it.
struct CaptureDevice {
  std::string uniqueID;
  std::string localizedName;
  CaptureDeviceType deviceType = CaptureDeviceType::external;
  bool operator==(const CaptureDevice&) const = default;
};

class CaptureDevices {
 public:
  virtual ~CaptureDevices() = default;

  // The video devices of any of `types`, at any position, in discovery order;
  // empty when there are none or discovery fails.
  virtual std::vector<CaptureDevice> discoverVideoDevices(
      const std::vector<CaptureDeviceType>& types) = 0;
};

}  // namespace mervanto
