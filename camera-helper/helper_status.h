// The camera service's status record: who reads the virtual cameras, their names,
// the camera permission, and the record as the JSON object the host receives.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "camera-helper/camera_discovery.h"
#include "camera-shared/camera_extension_shared.h"
#include "camera-shared/watermark_camera_record.h"
#include "platform/capture_devices.h"
#include "platform/shared_defaults.h"

namespace mervanto {

// At most this many camera names are reported.
inline constexpr size_t kStatusCameraNameLimit = 20;

// The permission's word: "prompt", "denied", "granted" or "unknown".
std::string cameraPermissionText(CaptureAuthorizationStatus status);

// The bundle identifier of the application that owns a process, if any.
using OwnerLookup = std::function<std::optional<std::string>(int32_t pid)>;

// The readers of the records' virtual cameras as the extension stored them, in
// record and stored order: each client named by the owner of its "pid" when that
// is known, else by its "id". A record whose stored value is not an array of
// dictionaries gives none; clients without a string "id" are skipped, and a "pid"
// that is not a 32-bit integer is not looked up. None without `defaults`.
std::vector<std::string> consumerIdentities(const std::vector<WatermarkCameraRecord>& records,
                                            SharedDefaults* defaults,
                                            const CameraExtensionShared& shared,
                                            const OwnerLookup& owner);

// For the first kStatusCameraNameLimit records: the name of the published virtual
// device, or the record's display name with the stored base name (the default
// camera name when none is stored).
std::vector<std::string> cameraNames(const std::vector<WatermarkCameraRecord>& records,
                                     SharedDefaults* defaults, const CameraDiscovery& discovery,
                                     const CameraExtensionShared& shared);

struct HelperStatus {
  bool sinkReady = false;
  // Deduplicated and sorted by statusRecord.
  std::vector<std::string> watermarkConsumers;
  bool physicalCameraInUse = false;
  CaptureAuthorizationStatus cameraPermission = CaptureAuthorizationStatus::notDetermined;
  std::vector<std::string> cameraNames;
};

// The "status" event with its six fields; consumers without duplicates, ascending
// by code point.
nlohmann::json statusRecord(const HelperStatus& status);

}  // namespace mervanto
