// What the camera helper and the camera extension agree on: the per-build
// namespace, every shared defaults key and notification name, the device and
// stream UUIDs, and the frame format.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/uuid.h"

namespace mervanto {

// Every namespace-dependent member is fixed at construction. Programs use the
// process-wide value (current()); tests construct one for a chosen bundle
// identifier.
class CameraExtensionShared {
 public:
  // Suite name of the shared defaults; the same for every channel.
  static constexpr std::string_view appGroupId = "group.com.mervanto.desktop.camera";
  // Team of the certificate that signs both programs, fixed when building.
  static constexpr std::string_view teamIdentifier = MERVANTO_TEAM_IDENTIFIER;
  static constexpr std::string_view stableNamespace = "com.mervanto.desktop.camera";
  static constexpr std::string_view defaultAppName = "Mervanto";
  static constexpr std::string_view defaultCameraName = "Mervanto Watermark";
  // Seconds after which the helper's heartbeat no longer shows it running.
  static constexpr double helperHeartbeatStaleInterval = 5.0;
  static constexpr int frameWidth = 1280;
  static constexpr int frameHeight = 720;
  static constexpr int framesPerSecond = 30;

  // The namespace of a program with that bundle identifier: the stable namespace
  // without one; otherwise the identifier with one trailing ".extension" removed.
  static std::string namespaceFor(const std::optional<std::string>& bundleIdentifier);

  explicit CameraExtensionShared(const std::optional<std::string>& bundleIdentifier);

  // The value for this process, computed from the bundle of its own executable on
  // first use (safe from several threads at once) and never changed afterwards.
  static const CameraExtensionShared& current();

  const std::string& namespaceName() const { return namespace_; }
  bool isStableChannel() const { return namespace_ == stableNamespace; }
  // The camera helper's bundle and signing identifier.
  const std::string& helperBundleIdentifier() const { return namespace_; }
  // Model UID of every virtual camera of this channel.
  const std::string& deviceModelUID() const { return deviceModelUID_; }

  // The fallback camera and its two streams: fixed on the stable channel, derived
  // from the namespace on every other.
  const Uuid& deviceUID() const { return deviceUID_; }
  const Uuid& sourceStreamUID() const { return sourceStreamUID_; }
  const Uuid& sinkStreamUID() const { return sinkStreamUID_; }

  // The name-based UUID of `name` within this namespace: the first 16 bytes of
  // SHA-256 over "<namespace>:<name>" with the version-5 nibble and the variant bits.
  Uuid derivedUUID(std::string_view name) const;

  // Shared defaults keys and notification names.
  const std::string& camerasDefaultsKey() const { return camerasDefaultsKey_; }
  const std::string& camerasChangedNotification() const { return camerasChangedNotification_; }
  std::string consumerCountDefaultsKey(const Uuid& device) const;
  std::string consumerIdentitiesDefaultsKey(const Uuid& device) const;
  const std::string& consumersChangedNotification() const { return consumersChangedNotification_; }
  const std::string& cameraNameDefaultsKey() const { return cameraNameDefaultsKey_; }
  const std::string& helperHeartbeatDefaultsKey() const { return helperHeartbeatDefaultsKey_; }
  const std::string& placeholderMessagesDefaultsKey() const {
    return placeholderMessagesDefaultsKey_;
  }

 private:
  std::string namespace_;
  std::string deviceModelUID_;
  Uuid deviceUID_;
  Uuid sourceStreamUID_;
  Uuid sinkStreamUID_;
  std::string camerasDefaultsKey_;
  std::string camerasChangedNotification_;
  std::string consumersChangedNotification_;
  std::string cameraNameDefaultsKey_;
  std::string helperHeartbeatDefaultsKey_;
  std::string placeholderMessagesDefaultsKey_;
};

}  // namespace mervanto
