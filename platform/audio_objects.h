// Core Audio's object properties that the programs read: the audio process objects
// of the system and, per process, whether it records, its bundle identifier and pid.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/audio_types.h"

namespace mervanto {

inline constexpr AudioObjectID kAudioObjectSystemObject = 1;
inline constexpr uint32_t kAudioHardwarePropertyProcessObjectList = fourCharCode("prs#");
inline constexpr uint32_t kAudioProcessPropertyIsRunningInput = fourCharCode("piri");
inline constexpr uint32_t kAudioProcessPropertyBundleID = fourCharCode("pbid");
inline constexpr uint32_t kAudioProcessPropertyPID = fourCharCode("ppid");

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
