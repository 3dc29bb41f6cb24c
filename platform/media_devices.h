// CoreMediaIO's object properties that the camera helper reads: the devices of the
// system object and, per device and stream, identity, transport, streams, in-use
// flag, name and direction.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/audio_types.h"

namespace mervanto {

using CMIOObjectID = uint32_t;

inline constexpr CMIOObjectID kCMIOObjectSystemObject = 1;

inline constexpr OSStatus kCMIOHardwareNoError = 0;
inline constexpr OSStatus kCMIOHardwareBadObjectError = static_cast<OSStatus>(fourCharCode("!obj"));
inline constexpr OSStatus kCMIOHardwareUnknownPropertyError =
    static_cast<OSStatus>(fourCharCode("who?"));

inline constexpr uint32_t kCMIOObjectPropertyScopeGlobal = fourCharCode("glob");
inline constexpr uint32_t kCMIOObjectPropertyElementMain = 0;

inline constexpr uint32_t kCMIOHardwarePropertyDevices = fourCharCode("#dev");
inline constexpr uint32_t kCMIODevicePropertyDeviceUID = fourCharCode("uid ");
inline constexpr uint32_t kCMIODevicePropertyModelUID = fourCharCode("muid");
inline constexpr uint32_t kCMIODevicePropertyTransportType = fourCharCode("tran");
inline constexpr uint32_t kCMIODevicePropertyStreams = fourCharCode("#stm");
inline constexpr uint32_t kCMIODevicePropertyDeviceIsRunningSomewhere = fourCharCode("gone");
inline constexpr uint32_t kCMIOObjectPropertyName = fourCharCode("lnam");
inline constexpr uint32_t kCMIOStreamPropertyDirection = fourCharCode("sdir");

// Transport types a device reports.
inline constexpr uint32_t kTransportTypeVirtual = fourCharCode("virt");
inline constexpr uint32_t kTransportTypeBuiltIn = fourCharCode("bltn");
inline constexpr uint32_t kTransportTypeUSB = fourCharCode("usb ");

struct CMIOObjectPropertyAddress {
  uint32_t mSelector = 0;
  uint32_t mScope = kCMIOObjectPropertyScopeGlobal;
  uint32_t mElement = kCMIOObjectPropertyElementMain;
  bool operator==(const CMIOObjectPropertyAddress&) const = default;
};

// Each read answers a status; the value is written only on success. Strings and
// id arrays are read in two steps, the size first, and either step can fail.
class MediaDevices {
 public:
  virtual ~MediaDevices() = default;

  // The byte size of the property's data into *size.
  virtual OSStatus getPropertyDataSize(CMIOObjectID object,
                                       const CMIOObjectPropertyAddress& address,
                                       uint32_t* size) = 0;

  // A property holding a list of object ids: fills at most ids->size() entries and
  // shrinks *ids to the number the property holds when that is fewer.
  virtual OSStatus getObjectListData(CMIOObjectID object, const CMIOObjectPropertyAddress& address,
                                     std::vector<CMIOObjectID>* ids) = 0;

  // A property holding one unsigned 32-bit value.
  virtual OSStatus getUInt32Data(CMIOObjectID object, const CMIOObjectPropertyAddress& address,
                                 uint32_t* value) = 0;

  // A property holding a string reference; an empty or null reference reads as "".
  virtual OSStatus getStringData(CMIOObjectID object, const CMIOObjectPropertyAddress& address,
                                 std::string* value) = 0;
};

}  // namespace mervanto
