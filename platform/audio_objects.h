// Core Audio's object properties that the programs read: the audio process objects
// of the system and, per process, whether it records, its bundle identifier and pid.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mervanto {

using AudioObjectID = uint32_t;
using OSStatus = int32_t;

// A four-character code as the system packs it: the first character in the high byte.
constexpr uint32_t fourCharCode(const char (&code)[5]) {
  return (static_cast<uint32_t>(static_cast<unsigned char>(code[0])) << 24) |
         (static_cast<uint32_t>(static_cast<unsigned char>(code[1])) << 16) |
         (static_cast<uint32_t>(static_cast<unsigned char>(code[2])) << 8) |
         static_cast<uint32_t>(static_cast<unsigned char>(code[3]));
}

inline constexpr OSStatus kAudioHardwareNoError = 0;
inline constexpr OSStatus kAudioHardwareUnknownPropertyError =
    static_cast<OSStatus>(fourCharCode("who?"));
inline constexpr OSStatus kAudioHardwareBadObjectError =
    static_cast<OSStatus>(fourCharCode("!obj"));

inline constexpr AudioObjectID kAudioObjectSystemObject = 1;
inline constexpr uint32_t kAudioObjectPropertyScopeGlobal = fourCharCode("glob");
inline constexpr uint32_t kAudioObjectPropertyElementMain = 0;
inline constexpr uint32_t kAudioHardwarePropertyProcessObjectList = fourCharCode("prs#");
inline constexpr uint32_t kAudioProcessPropertyIsRunningInput = fourCharCode("piri");
inline constexpr uint32_t kAudioProcessPropertyBundleID = fourCharCode("pbid");
inline constexpr uint32_t kAudioProcessPropertyPID = fourCharCode("ppid");

struct AudioObjectPropertyAddress {
  uint32_t selector = 0;
  uint32_t scope = kAudioObjectPropertyScopeGlobal;
  uint32_t element = kAudioObjectPropertyElementMain;
  bool operator==(const AudioObjectPropertyAddress&) const = default;
};

class AudioObjects {
 public:
  virtual ~AudioObjects() = default;

  // The byte size of the property's data into *size.
  virtual OSStatus getPropertyDataSize(AudioObjectID object,
                                       const AudioObjectPropertyAddress& address,
                                       uint32_t* size) = 0;

  // A property holding a list of object ids: fills at most ids->size() entries and
  // shrinks *ids to the number the property holds when that is fewer.
  virtual OSStatus getObjectListData(AudioObjectID object,
                                     const AudioObjectPropertyAddress& address,
                                     std::vector<AudioObjectID>* ids) = 0;

  // A property holding one unsigned 32-bit value.
  virtual OSStatus getUInt32Data(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                 uint32_t* value) = 0;

  // A property holding a string reference; an empty or null reference reads as "".
  virtual OSStatus getStringData(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                 std::string* value) = 0;
};

}  // namespace mervanto
