// Faults of the simulated camera system: devices the desktop refuses to add or to
// remove, named in camera-faults.json by device name or device UID.
#pragma once

#include <string>
#include <vector>

namespace mervanto::simdesk {

inline constexpr char kCameraFaultsFile[] = "camera-faults.json";

struct CameraFaults {
  std::vector<std::string> refuseAdd;
  std::vector<std::string> refuseRemove;
  bool operator==(const CameraFaults&) const = default;
};

// The faults of the desktop in `desktopDirectory`: none when the file is missing or
// malformed.
CameraFaults loadCameraFaults(const std::string& desktopDirectory);
// Replaces the file atomically; false when it cannot be written.
bool saveCameraFaults(const std::string& desktopDirectory, const CameraFaults& faults);

// Whether `names` lists the device by its name or, in any letter case, its UID.
bool namesDevice(const std::vector<std::string>& names, const std::string& deviceName,
                 const std::string& deviceUID);

}  // namespace mervanto::simdesk
