// Camera discovery over the camera system's device list and capture discovery.
#include "camera-helper/camera_discovery.h"

#include <algorithm>
#include <set>

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace mervanto {

namespace {

icu::UnicodeString lowerInLocale(const std::string& text) {
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  unicode.toLower(icu::Locale::getDefault());
  return unicode;
}

}  // namespace

bool containsIgnoringCaseInLocale(const std::string& text, const std::string& part) {
  return lowerInLocale(text).indexOf(lowerInLocale(part)) >= 0;
}

CMIOObjectPropertyAddress CameraDiscovery::cmioProperty(uint32_t selector) {
  return CMIOObjectPropertyAddress{selector, kCMIOObjectPropertyScopeGlobal,
                                   kCMIOObjectPropertyElementMain};
}

std::vector<CMIOObjectID> CameraDiscovery::idArray(CMIOObjectID object, uint32_t selector) const {
  const CMIOObjectPropertyAddress address = cmioProperty(selector);
  uint32_t size = 0;
  if (media_.getPropertyDataSize(object, address, &size) != kCMIOHardwareNoError) return {};
  std::vector<CMIOObjectID> ids(size / sizeof(CMIOObjectID));
  if (ids.empty()) return {};
  if (media_.getObjectListData(object, address, &ids) != kCMIOHardwareNoError) return {};
  return ids;
}

std::vector<CMIOObjectID> CameraDiscovery::allDeviceIDs() const {
  return idArray(kCMIOObjectSystemObject, kCMIOHardwarePropertyDevices);
}

std::vector<CMIOObjectID> CameraDiscovery::streams(CMIOObjectID device) const {
  return idArray(device, kCMIODevicePropertyStreams);
}

std::optional<std::string> CameraDiscovery::stringProperty(CMIOObjectID object,
                                                           uint32_t selector) const {
  const CMIOObjectPropertyAddress address = cmioProperty(selector);
  uint32_t size = 0;
  if (media_.getPropertyDataSize(object, address, &size) != kCMIOHardwareNoError) {
    return std::nullopt;
  }
  std::string value;
  if (media_.getStringData(object, address, &value) != kCMIOHardwareNoError) return std::nullopt;
  return value;
}

std::optional<std::string> CameraDiscovery::deviceUID(CMIOObjectID device) const {
  return stringProperty(device, kCMIODevicePropertyDeviceUID);
}

std::optional<std::string> CameraDiscovery::modelUID(CMIOObjectID device) const {
  return stringProperty(device, kCMIODevicePropertyModelUID);
}

std::optional<std::string> CameraDiscovery::streamName(CMIOObjectID stream) const {
  return stringProperty(stream, kCMIOObjectPropertyName);
}

std::optional<uint32_t> CameraDiscovery::uint32Property(CMIOObjectID object,
                                                        uint32_t selector) const {
  uint32_t value = 0;
  if (media_.getUInt32Data(object, cmioProperty(selector), &value) != kCMIOHardwareNoError) {
    return std::nullopt;
  }
  return value;
}

std::optional<uint32_t> CameraDiscovery::transportType(CMIOObjectID device) const {
  return uint32Property(device, kCMIODevicePropertyTransportType);
}

std::optional<uint32_t> CameraDiscovery::streamDirection(CMIOObjectID stream) const {
  return uint32Property(stream, kCMIOStreamPropertyDirection);
}

bool CameraDiscovery::isWatermarkDevice(CMIOObjectID device) const {
  auto model = modelUID(device);
  return model && *model == shared_.deviceModelUID();
}

bool CameraDiscovery::isExtensionPublishing() const {
  for (CMIOObjectID device : allDeviceIDs()) {
    if (isWatermarkDevice(device)) return true;
  }
  return false;
}

std::optional<CMIOObjectID> CameraDiscovery::findWatermarkDevice(const Uuid& uid) const {
  const std::string text = uid.uuidString();
  for (CMIOObjectID device : allDeviceIDs()) {
    auto published = deviceUID(device);
    if (published && *published == text) return device;
  }
  return std::nullopt;
}

std::optional<CMIOObjectID> CameraDiscovery::findSinkStream(CMIOObjectID device) const {
  static constexpr std::string_view kSinkSuffix = " Sink";
  const std::vector<CMIOObjectID> all = streams(device);
  for (CMIOObjectID stream : all) {
    auto name = streamName(stream);
    if (name && name->ends_with(kSinkSuffix)) return stream;
  }
  for (CMIOObjectID stream : all) {
    auto direction = streamDirection(stream);
    if (direction && *direction == 0) return stream;
  }
  return std::nullopt;
}

std::vector<CaptureDevice> CameraDiscovery::cameraCaptureDevices() const {
  return capture_.discoverVideoDevices({CaptureDeviceType::builtInWideAngleCamera,
                                        CaptureDeviceType::external,
                                        CaptureDeviceType::continuityCamera});
}

bool CameraDiscovery::isCaptureDevicePresent(const std::string& uniqueID) const {
  const std::vector<CaptureDevice> devices = cameraCaptureDevices();
  return std::any_of(devices.begin(), devices.end(),
                     [&](const CaptureDevice& device) { return device.uniqueID == uniqueID; });
}

std::vector<WatermarkCameraRecord> CameraDiscovery::physicalCameras() const {
  std::set<std::string> excluded;
  for (CMIOObjectID device : allDeviceIDs()) {
    // A device whose model cannot be read is judged by its transport alone.
    if (!isWatermarkDevice(device)) {
      auto transport = transportType(device);
      if (!transport || *transport != kTransportTypeVirtual) continue;
    }
    if (auto uid = deviceUID(device)) excluded.insert(*uid);
  }

  std::vector<CaptureDevice> devices = cameraCaptureDevices();
  std::erase_if(devices,
                [&](const CaptureDevice& device) { return excluded.count(device.uniqueID) > 0; });
  std::erase_if(devices, [](const CaptureDevice& device) {
    return containsIgnoringCaseInLocale(device.localizedName, "watermark");
  });
  std::erase_if(devices, [](const CaptureDevice& device) {
    return containsIgnoringCaseInLocale(device.localizedName, "virtual");
  });

  // UTF-8 compares byte by byte in code-point order.
  std::stable_sort(devices.begin(), devices.end(),
                   [](const CaptureDevice& a, const CaptureDevice& b) {
                     bool aBuiltIn = a.deviceType == CaptureDeviceType::builtInWideAngleCamera;
                     bool bBuiltIn = b.deviceType == CaptureDeviceType::builtInWideAngleCamera;
                     if (aBuiltIn != bBuiltIn) return aBuiltIn;
                     return a.localizedName < b.localizedName;
                   });

  std::vector<WatermarkCameraRecord> records;
  records.reserve(devices.size());
  for (const CaptureDevice& device : devices)
    records.push_back(WatermarkCameraRecord{device.uniqueID, device.localizedName});
  return records;
}

bool CameraDiscovery::isAnyPhysicalCameraInUse() const {
  for (CMIOObjectID device : allDeviceIDs()) {
    if (isWatermarkDevice(device)) continue;
    auto running = uint32Property(device, kCMIODevicePropertyDeviceIsRunningSomewhere);
    if (running && *running != 0) return true;
  }
  return false;
}

bool CameraDiscovery::isCameraInUse(const std::string& uniqueID) const {
  for (CMIOObjectID device : allDeviceIDs()) {
    if (isWatermarkDevice(device)) continue;
    auto uid = deviceUID(device);
    if (!uid || *uid != uniqueID) continue;
    auto running = uint32Property(device, kCMIODevicePropertyDeviceIsRunningSomewhere);
    if (running && *running != 0) return true;
  }
  return false;
}

}  // namespace mervanto
