// One virtual camera as the helper wants it published, and the stored camera list
// in the shared defaults.
#pragma once

#include <string>
#include <vector>

#include "camera-shared/camera_extension_shared.h"
#include "platform/shared_defaults.h"
#include "platform/uuid.h"

namespace mervanto {

struct WatermarkCameraRecord {
  // The physical camera's unique identifier; empty for the fallback record.
  std::string physicalUID;
  // The physical camera's localized name.
  std::string physicalName;

  // The record of the one camera tied to no physical camera; never stored.
  static WatermarkCameraRecord fallback() { return {}; }
  bool isFallback() const { return physicalUID.empty(); }

  // The UUIDs of the record's device and its two streams. The name never enters
  // them, so a renamed physical camera keeps its virtual camera's identity.
  Uuid deviceUID(const CameraExtensionShared& shared) const;
  Uuid sourceStreamUID(const CameraExtensionShared& shared) const;
  Uuid sinkStreamUID(const CameraExtensionShared& shared) const;

  // The device's name: the base alone for the fallback record, otherwise
  // "<physicalName> - <base>".
  std::string displayName(const std::string& base) const;

  // The list stored under the cameras key, in stored order with duplicates. Empty
  // when `defaults` is null, the value is not an array, or any element is not a
  // dictionary of strings; elements without a non-empty "uid" or without a "name"
  // are skipped.
  static std::vector<WatermarkCameraRecord> load(SharedDefaults* defaults,
                                                 const CameraExtensionShared& shared);

  // Stores `records` (the fallback ones left out) under the cameras key, also when
  // that leaves an empty list. Nothing when `defaults` is null. Posts nothing.
  // Answers whether the list was written.
  static bool store(const std::vector<WatermarkCameraRecord>& records, SharedDefaults* defaults,
                    const CameraExtensionShared& shared);

  bool operator==(const WatermarkCameraRecord&) const = default;
};

}  // namespace mervanto
