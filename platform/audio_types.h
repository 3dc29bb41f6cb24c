// Core Audio's basic types shared by the audio services: object ids, statuses,
// four-character codes, scopes and property addresses.
#pragma once

#include <cstdint>

namespace mervanto {

using OSStatus = int32_t;
using AudioObjectID = uint32_t;

// A four-character code as Core Audio packs it: the first character in the top byte.
constexpr uint32_t fourCharCode(const char (&code)[5]) {
  return (static_cast<uint32_t>(static_cast<unsigned char>(code[0])) << 24) |
         (static_cast<uint32_t>(static_cast<unsigned char>(code[1])) << 16) |
         (static_cast<uint32_t>(static_cast<unsigned char>(code[2])) << 8) |
         static_cast<uint32_t>(static_cast<unsigned char>(code[3]));
}

inline constexpr OSStatus kAudioHardwareNoError = 0;
inline constexpr OSStatus kAudioHardwareBadObjectError =
    static_cast<OSStatus>(fourCharCode("!obj"));
inline constexpr OSStatus kAudioHardwareUnknownPropertyError =
    static_cast<OSStatus>(fourCharCode("who?"));

inline constexpr uint32_t kAudioObjectPropertyScopeGlobal = fourCharCode("glob");
inline constexpr uint32_t kAudioObjectPropertyScopeInput = fourCharCode("inpt");
inline constexpr uint32_t kAudioObjectPropertyElementMain = 0;

struct AudioObjectPropertyAddress {
  uint32_t mSelector = 0;
  uint32_t mScope = kAudioObjectPropertyScopeGlobal;
  uint32_t mElement = kAudioObjectPropertyElementMain;
  bool operator==(const AudioObjectPropertyAddress&) const = default;
};

}  // namespace mervanto
