// CoreMediaIO as the camera helper uses it: the devices of the system object and,
// per device and stream, identity, transport, streams, in-use flag, name and
// direction; a sink stream's buffer queue and starting and stopping the stream.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio_types.h"
#include "platform/pixel_buffer.h"

namespace mervanto {

using CMIOObjectID = uint32_t;

inline constexpr CMIOObjectID kCMIOObjectSystemObject = 1;

inline constexpr OSStatus kCMIOHardwareNoError = 0;
inline constexpr OSStatus kCMIOHardwareBadObjectError = static_cast<OSStatus>(fourCharCode("!obj"));
inline constexpr OSStatus kCMIOHardwareUnknownPropertyError =
    static_cast<OSStatus>(fourCharCode("who?"));
inline constexpr OSStatus kCMIOHardwareBadDeviceError = static_cast<OSStatus>(fourCharCode("!dev"));
inline constexpr OSStatus kCMIOHardwareBadStreamError = static_cast<OSStatus>(fourCharCode("!str"));
// The operation cannot be done now: the stream refused or dropped this process.
inline constexpr OSStatus kCMIOHardwareIllegalOperationError =
    static_cast<OSStatus>(fourCharCode("nope"));
// A buffer queue that holds its capacity takes nothing more.
inline constexpr OSStatus kCMSimpleQueueErrorQueueIsFull = -12773;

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

// The buffer queue of a sink stream as one process holds it. The frames it takes
// wait there until the stream's owner consumes them.
class SinkBufferQueue {
 public:
  virtual ~SinkBufferQueue() = default;
  // Frames waiting, and the most that may wait.
  virtual int32_t count() = 0;
  virtual int32_t capacity() = 0;
  // Hands `buffer` over: on success the queue owns it until it is consumed; on any
  // failure (kCMSimpleQueueErrorQueueIsFull when full) the queue keeps nothing and
  // the pixels are released with the caller's last reference.
  virtual OSStatus enqueue(SampleBuffer buffer) = 0;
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

  // The buffer queue of sink stream `stream` into *queue; the value is written only
  // on success. Asking again while a queue of this process is held answers that one.
  virtual OSStatus copyBufferQueue(CMIOObjectID stream,
                                   std::shared_ptr<SinkBufferQueue>* queue) = 0;
  // Start and stop `stream` of `device` for this process; a sink stream needs its
  // buffer queue first.
  virtual OSStatus startStream(CMIOObjectID device, CMIOObjectID stream) = 0;
  virtual OSStatus stopStream(CMIOObjectID device, CMIOObjectID stream) = 0;
  // A pool of BGRA buffers of `width` × `height` that a sink stream takes as they
  // are; null when it cannot be made.
  virtual std::unique_ptr<PixelBufferPool> makePixelBufferPool(int width, int height) = 0;
};

}  // namespace mervanto
