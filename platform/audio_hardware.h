// Core Audio as the system audio capture uses it: process taps, aggregate devices,
// device IO procedures and object properties. Every call answers an OSStatus.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio_types.h"
#include "platform/runtime/dispatch_queue.h"

namespace mervanto {

// Zero is the null procedure id.
using AudioDeviceIOProcID = uint64_t;

// '!hog': the caller lacks the permission the device needs.
inline constexpr OSStatus kAudioDevicePermissionsError =
    static_cast<OSStatus>(fourCharCode("!hog"));
inline constexpr OSStatus kAudioHardwareBadPropertySizeError =
    static_cast<OSStatus>(fourCharCode("!siz"));
inline constexpr OSStatus kAudioHardwareIllegalOperationError =
    static_cast<OSStatus>(fourCharCode("nope"));
// 'stop': the audio server does not run (cannot be reached).
inline constexpr OSStatus kAudioHardwareNotRunningError =
    static_cast<OSStatus>(fourCharCode("stop"));
// '!dev': no such device (for example no output device to tap).
inline constexpr OSStatus kAudioHardwareBadDeviceError =
    static_cast<OSStatus>(fourCharCode("!dev"));

inline constexpr uint32_t kAudioStreamPropertyVirtualFormat = fourCharCode("sfmt");
inline constexpr uint32_t kAudioTapPropertyDescription = fourCharCode("tdsc");
// A device's liveness, one unsigned 32-bit value: 0 once the device has died (its
// audio server went away), 1 before.
inline constexpr uint32_t kAudioDevicePropertyDeviceIsAlive = fourCharCode("livn");

inline constexpr uint32_t kAudioFormatLinearPCM = fourCharCode("lpcm");
inline constexpr uint32_t kAudioFormatFlagIsFloat = 1u << 0;

// The platform's basic stream description, laid out as the 40-byte record.
struct AudioStreamBasicDescription {
  double mSampleRate = 0;
  uint32_t mFormatID = 0;
  uint32_t mFormatFlags = 0;
  uint32_t mBytesPerPacket = 0;
  uint32_t mFramesPerPacket = 0;
  uint32_t mBytesPerFrame = 0;
  uint32_t mChannelsPerFrame = 0;
  uint32_t mBitsPerChannel = 0;
  uint32_t mReserved = 0;
};
static_assert(sizeof(AudioStreamBasicDescription) == 40);

struct AudioBuffer {
  uint32_t mNumberChannels = 0;
  uint32_t mDataByteSize = 0;
  void* mData = nullptr;
};

// Borrowed buffers of one IO cycle, valid only during the IO block.
struct AudioBufferList {
  uint32_t mNumberBuffers = 0;
  AudioBuffer* mBuffers = nullptr;
};

struct AudioTimeStamp {
  double mSampleTime = 0;
  uint64_t mHostTime = 0;
};

// What a process tap mixes: here always every process's output, none excluded.
struct CATapDescription {
  std::string name;
  // Canonical upper-case text form.
  std::string uuid;
  bool isPrivate = false;
  bool isMono = false;
  // A tap of all processes except `processes` (exclusive) or of only them.
  bool isExclusive = true;
  std::vector<AudioObjectID> processes;

  // A mono mix of every process except `excluded`, identified by `uuid`.
  static CATapDescription monoGlobalTapButExcludeProcesses(std::vector<AudioObjectID> excluded,
                                                           std::string uuid) {
    CATapDescription description;
    description.uuid = std::move(uuid);
    description.isMono = true;
    description.isExclusive = true;
    description.processes = std::move(excluded);
    return description;
  }
};

// The dictionary an aggregate device is created from: "name", "uid", "private" and
// "taps" (a list of dictionaries holding one "uid" each).
struct AggregateDeviceDescription {
  std::string name;
  std::string uid;
  bool isPrivate = false;
  std::vector<std::string> tapUIDs;
};

// Arguments: now, input data, input time, output data, output time.
using AudioDeviceIOBlock =
    std::function<void(const AudioTimeStamp*, const AudioBufferList*, const AudioTimeStamp*,
                       AudioBufferList*, const AudioTimeStamp*)>;

// Called with the addresses of the properties that changed.
using AudioObjectPropertyListenerBlock =
    std::function<void(uint32_t count, const AudioObjectPropertyAddress* addresses)>;

class AudioHardware {
 public:
  virtual ~AudioHardware() = default;

  // On success stores the new tap's id in *tapID.
  virtual OSStatus createProcessTap(const CATapDescription& description, AudioObjectID* tapID) = 0;
  virtual OSStatus destroyProcessTap(AudioObjectID tapID) = 0;
  // On success stores the new device's id in *deviceID.
  virtual OSStatus createAggregateDevice(const AggregateDeviceDescription& description,
                                         AudioObjectID* deviceID) = 0;
  virtual OSStatus destroyAggregateDevice(AudioObjectID deviceID) = 0;
  // Reads a property into `data`; *dataSize gives its room and receives the size read.
  virtual OSStatus getPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                   uint32_t* dataSize, void* data) = 0;
  // Sets a property from `size` bytes at `data`. The tap description ('tdsc') is
  // set from a pointer to a CATapDescription (8 bytes), as the platform passes objects.
  virtual OSStatus setPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                   uint32_t size, const void* data) = 0;
  // Registers `block`, called on `queue` once per IO cycle while the device runs.
  // Stores the procedure's id (0 when none) in *procID. The hardware keeps `queue`
  // for as long as the procedure exists, as the system retains a dispatch queue, so
  // a procedure whose teardown failed never runs on a queue that is gone.
  virtual OSStatus createIOProcIDWithBlock(AudioDeviceIOProcID* procID, AudioObjectID deviceID,
                                           std::shared_ptr<DispatchQueue> queue,
                                           AudioDeviceIOBlock block) = 0;
  virtual OSStatus destroyIOProcID(AudioObjectID deviceID, AudioDeviceIOProcID procID) = 0;
  virtual OSStatus startDevice(AudioObjectID deviceID, AudioDeviceIOProcID procID) = 0;
  // After it returns, the procedure's block is not called again.
  virtual OSStatus stopDevice(AudioObjectID deviceID, AudioDeviceIOProcID procID) = 0;
  // Calls `listener` on `queue` whenever the property of `object` at `address`
  // changes, until the object is destroyed. The hardware keeps `queue` as long.
  virtual OSStatus addPropertyListenerBlock(AudioObjectID object,
                                            const AudioObjectPropertyAddress& address,
                                            std::shared_ptr<DispatchQueue> queue,
                                            AudioObjectPropertyListenerBlock listener) = 0;
};

}  // namespace mervanto
