// Camera records: identities, names and the stored list format.
#include "camera-shared/watermark_camera_record.h"

namespace mervanto {
namespace {

// Derives device and stream identities and display names from camera records, and converts lists
// of records to and from the property list kept in the shared defaults. An empty physical UID
// selects the shared identities and the plain base name, and keeps a record out of the stored
// list. Loading checks the types of the whole list before it converts anything, so the conversion
// can dereference dictionaries and strings without testing them again.
bool isStringDictionary(const PlistValue& value) {
  const PlistDictionary* dictionary = value.dictionary();
  if (!dictionary) return false;
  for (const auto& [key, entry] : *dictionary) {
    if (!entry.string()) return false;
  }
  return true;
}

}  // namespace

Uuid WatermarkCameraRecord::deviceUID(const CameraExtensionShared& shared) const {
  // The prefix keeps one camera's three UUIDs apart: UID "A" is derived from "device:A",
  // "source:A" and "sink:A". Changing a prefix would change the identity of each camera tied to a
  // physical one.
  return isFallback() ? shared.deviceUID() : shared.derivedUUID("device:" + physicalUID);
}

Uuid WatermarkCameraRecord::sourceStreamUID(const CameraExtensionShared& shared) const {
  return isFallback() ? shared.sourceStreamUID() : shared.derivedUUID("source:" + physicalUID);
}

Uuid WatermarkCameraRecord::sinkStreamUID(const CameraExtensionShared& shared) const {
  return isFallback() ? shared.sinkStreamUID() : shared.derivedUUID("sink:" + physicalUID);
}

std::string WatermarkCameraRecord::displayName(const std::string& base) const {
  return isFallback() ? base : physicalName + " - " + base;
}

std::vector<WatermarkCameraRecord> WatermarkCameraRecord::load(
    SharedDefaults* defaults, const CameraExtensionShared& shared) {
  if (!defaults) return {};
  auto stored = defaults->object(shared.camerasDefaultsKey());
  if (!stored || !stored->array()) return {};
  // A reference into `stored`, which therefore has to live until the loops are done.
  const PlistArray& elements = *stored->array();
  // One foreign element rejects the whole list.
  for (const auto& element : elements) {
    if (!isStringDictionary(element)) return {};
  }
  std::vector<WatermarkCameraRecord> records;
  for (const auto& element : elements) {
    const PlistDictionary& entry = *element.dictionary();
    auto uid = entry.find("uid");
    auto name = entry.find("name");
    // The end test on `uid` must come before its value is read. An empty name is accepted; only
    // the UID has to be non-empty.
    if (uid == entry.end() || uid->second.string()->empty() || name == entry.end()) continue;
    records.push_back({*uid->second.string(), *name->second.string()});
  }
  return records;
}

bool WatermarkCameraRecord::store(const std::vector<WatermarkCameraRecord>& records,
                                  SharedDefaults* defaults, const CameraExtensionShared& shared) {
  if (!defaults) return false;
  PlistArray stored;
  for (const auto& record : records) {
    // Its empty UID would make loading skip the element anyway.
    if (record.isFallback()) continue;
    PlistDictionary entry;
    entry.emplace("uid", record.physicalUID);
    entry.emplace("name", record.physicalName);
    stored.emplace_back(std::move(entry));
  }
  return defaults->set(shared.camerasDefaultsKey(), PlistValue(std::move(stored)));
}

}  // namespace mervanto
