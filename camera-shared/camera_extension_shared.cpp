// The camera pair's namespace, names and UUIDs.
#include "camera-shared/camera_extension_shared.h"

#include <openssl/evp.h>

#include "platform/bundles.h"

namespace mervanto {
namespace {

// Reduces a program's bundle identifier to a namespace and builds the shared keys, notification
// names and UUIDs from it. The constructor settles the namespace first, then takes fixed UUIDs on
// the stable channel and hashed ones elsewhere. current() passes the running executable's own
// identifier to that constructor and keeps the single result for the process.
constexpr std::string_view kExtensionSuffix = ".extension";

// The stable channel's fallback camera, source stream and sink stream.
constexpr Uuid kStableDeviceUID{{0x6A, 0x24, 0x92, 0xB0, 0x51, 0xA9, 0x4E, 0x52, 0xBF, 0x9F, 0x3F,
                                 0x42, 0xC3, 0xA1, 0x8C, 0x64}};
constexpr Uuid kStableSourceStreamUID{{0xA2, 0xE5, 0x2F, 0x80, 0xBE, 0x0E, 0x4F, 0x32, 0x98, 0xF1,
                                       0x1B, 0xDB, 0x1E, 0x4C, 0xB3, 0xE4}};
constexpr Uuid kStableSinkStreamUID{{0xC4, 0xE3, 0xF1, 0xA6, 0x7D, 0x14, 0x4B, 0x0B, 0x8E, 0x00,
                                     0x5E, 0x7C, 0x8B, 0x2A, 0xDF, 0x12}};

}  // namespace

std::string CameraExtensionShared::namespaceFor(
    const std::optional<std::string>& bundleIdentifier) {
  if (!bundleIdentifier) return std::string(stableNamespace);
  std::string_view identifier = *bundleIdentifier;
  // An extension "x.beta.extension" and its helper "x.beta" must both arrive at "x.beta", or their
  // keys and UUIDs would not match.
  if (identifier.ends_with(kExtensionSuffix)) identifier.remove_suffix(kExtensionSuffix.size());
  return std::string(identifier);
}

CameraExtensionShared::CameraExtensionShared(const std::optional<std::string>& bundleIdentifier)
    : namespace_(namespaceFor(bundleIdentifier)) {
  deviceModelUID_ = namespace_ + ".watermark";
  // Both the test and derivedUUID() read namespace_, so it has to be set before this point; the
  // initialiser list does that.
  if (isStableChannel()) {
    deviceUID_ = kStableDeviceUID;
    sourceStreamUID_ = kStableSourceStreamUID;
    sinkStreamUID_ = kStableSinkStreamUID;
  } else {
    deviceUID_ = derivedUUID("fallback:device");
    sourceStreamUID_ = derivedUUID("fallback:source");
    sinkStreamUID_ = derivedUUID("fallback:sink");
  }
  camerasDefaultsKey_ = namespace_ + ".watermarkCameras";
  camerasChangedNotification_ = namespace_ + ".camerasChanged";
  consumersChangedNotification_ = namespace_ + ".consumersChanged";
  cameraNameDefaultsKey_ = namespace_ + ".cameraDisplayName";
  helperHeartbeatDefaultsKey_ = namespace_ + ".helperHeartbeat";
  placeholderMessagesDefaultsKey_ = namespace_ + ".placeholderMessages";
}

const CameraExtensionShared& CameraExtensionShared::current() {
  // A function-local static: initialised once, the first caller's threads wait.
  static const CameraExtensionShared shared([] {
    auto bundle = ExecutableBundles().mainBundle();
    // Without a bundle the constructor gets no identifier and falls back to the stable namespace.
    return bundle ? bundle->bundleIdentifier : std::nullopt;
  }());
  return shared;
}

Uuid CameraExtensionShared::derivedUUID(std::string_view name) const {
  std::string text = namespace_ + ":" + std::string(name);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  Uuid uuid;
  // SHA-256 yields 32 bytes and the loop below reads 16, so the length test guards that copy.
  if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr) != 1 ||
      length < uuid.bytes.size()) {
    // SHA-256 is always available in the linked library; an all-zero UUID would only
    // show a broken installation.
    return uuid;
  }
  for (size_t i = 0; i < uuid.bytes.size(); ++i)
    uuid.bytes[i] = digest[i];
  // Keeps the low four bits and sets the high four to version 5: 0x3A becomes 0x5A.
  uuid.bytes[6] = static_cast<uint8_t>((uuid.bytes[6] & 0x0F) | 0x50);
  // Keeps the low six bits and sets the top two to binary 10: 0xC7 becomes 0x87.
  uuid.bytes[8] = static_cast<uint8_t>((uuid.bytes[8] & 0x3F) | 0x80);
  return uuid;
}

// Ending the key with the device's UUID gives each camera its own entry.
std::string CameraExtensionShared::consumerCountDefaultsKey(const Uuid& device) const {
  return namespace_ + ".sourceConsumerCount." + device.uuidString();
}

std::string CameraExtensionShared::consumerIdentitiesDefaultsKey(const Uuid& device) const {
  return namespace_ + ".sourceConsumers." + device.uuidString();
}

}  // namespace mervanto
