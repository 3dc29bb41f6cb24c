// The camera service's status record.
#include "camera-helper/helper_status.h"

#include <limits>
#include <set>

namespace mervanto {

std::string cameraPermissionText(CaptureAuthorizationStatus status) {
  switch (status) {
    case CaptureAuthorizationStatus::notDetermined:
      return "prompt";
    case CaptureAuthorizationStatus::restricted:
    case CaptureAuthorizationStatus::denied:
      return "denied";
    case CaptureAuthorizationStatus::authorized:
      return "granted";
  }
  return "unknown";
}

namespace {

std::optional<int32_t> processId(const PlistDictionary& client) {
  auto pid = client.find("pid");
  if (pid == client.end()) return std::nullopt;
  const int64_t* value = pid->second.integer();
  if (!value || *value < std::numeric_limits<int32_t>::min() ||
      *value > std::numeric_limits<int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<int32_t>(*value);
}

void appendReaders(const PlistValue& stored, const OwnerLookup& owner,
                   std::vector<std::string>& identities) {
  const PlistArray* clients = stored.array();
  if (!clients) return;
  for (const PlistValue& client : *clients)
    if (!client.dictionary()) return;
  for (const PlistValue& client : *clients) {
    const PlistDictionary& entry = *client.dictionary();
    auto id = entry.find("id");
    if (id == entry.end() || !id->second.string()) continue;
    std::optional<std::string> named;
    if (auto pid = processId(entry); pid && owner) named = owner(*pid);
    identities.push_back(named ? *named : *id->second.string());
  }
}

}  // namespace

std::vector<std::string> consumerIdentities(const std::vector<WatermarkCameraRecord>& records,
                                            SharedDefaults* defaults,
                                            const CameraExtensionShared& shared,
                                            const OwnerLookup& owner) {
  std::vector<std::string> identities;
  if (!defaults) return identities;
  for (const WatermarkCameraRecord& record : records) {
    if (auto stored =
            defaults->object(shared.consumerIdentitiesDefaultsKey(record.deviceUID(shared))))
      appendReaders(*stored, owner, identities);
  }
  return identities;
}

std::vector<std::string> cameraNames(const std::vector<WatermarkCameraRecord>& records,
                                     SharedDefaults* defaults, const CameraDiscovery& discovery,
                                     const CameraExtensionShared& shared) {
  std::optional<std::string> base;
  auto storedBase = [&]() -> const std::string& {
    if (!base) {
      base = std::string(CameraExtensionShared::defaultCameraName);
      if (defaults) {
        if (auto value = defaults->object(shared.cameraNameDefaultsKey()); value && value->string())
          base = *value->string();
      }
    }
    return *base;
  };
  std::vector<std::string> names;
  for (size_t i = 0; i < records.size() && i < kStatusCameraNameLimit; ++i) {
    const WatermarkCameraRecord& record = records[i];
    std::optional<std::string> name;
    if (auto device = discovery.findWatermarkDevice(record.deviceUID(shared)))
      name = discovery.stringProperty(*device, kCMIOObjectPropertyName);
    names.push_back(name ? *name : record.displayName(storedBase()));
  }
  return names;
}

nlohmann::json statusRecord(const HelperStatus& status) {
  std::set<std::string> consumers(status.watermarkConsumers.begin(),
                                  status.watermarkConsumers.end());
  return nlohmann::json{
      {"event", "status"},
      {"sinkReady", status.sinkReady},
      {"watermarkConsumers", std::vector<std::string>(consumers.begin(), consumers.end())},
      {"physicalCameraInUse", status.physicalCameraInUse},
      {"cameraPermission", cameraPermissionText(status.cameraPermission)},
      {"cameraNames", status.cameraNames},
  };
}

}  // namespace mervanto
