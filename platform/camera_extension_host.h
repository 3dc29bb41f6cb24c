// The camera-extension host as the extension's stream sources see it: streams,
// their clients, sample buffers, stream properties and the host-time clock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/clock.h"

namespace mervanto {

// The pixels of one frame: BGRA, premultiplied alpha, rows of `bytesPerRow` bytes.
// Shared, never copied, between whoever holds a sample buffer.
class PixelBuffer {
 public:
  virtual ~PixelBuffer() = default;
  virtual int width() const = 0;
  virtual int height() const = 0;
  virtual int bytesPerRow() const = 0;
  virtual const uint8_t* bytes() const = 0;
};

// One frame on its way through a stream.
struct SampleBuffer {
  std::shared_ptr<const PixelBuffer> pixels;
  // Presentation time on the host-time clock.
  uint64_t hostTimeNanoseconds = 0;
};

// A rational duration, like a media time: `value` / `timescale` seconds.
struct MediaDuration {
  int64_t value = 0;
  int32_t timescale = 1;
  bool operator==(const MediaDuration&) const = default;
};

// The one format of a stream.
struct StreamFormat {
  uint32_t pixelFormat = 0x42475241;  // 'BGRA'
  int width = 0;
  int height = 0;
  MediaDuration frameDuration;
  bool operator==(const StreamFormat&) const = default;
};

enum class StreamDirection : int { source = 0, sink = 1 };
enum class StreamClockType : int { hostTime = 0 };

// The stream properties a sink source reports.
enum class StreamProperty {
  activeFormatIndex,
  frameDuration,
  sinkBufferQueueSize,
  sinkBuffersRequiredForStartup,
  sinkBufferUnderrunCount,
  sinkEndOfData,
};

// Stream properties answered to the host: each is set only when it was requested.
struct StreamProperties {
  std::optional<int> activeFormatIndex;
  std::optional<MediaDuration> frameDuration;
  std::optional<int> sinkBufferQueueSize;
  std::optional<int> sinkBuffersRequiredForStartup;
  std::optional<int> sinkBufferUnderrunCount;
  std::optional<int> sinkEndOfData;
  bool operator==(const StreamProperties&) const = default;
};

// A process connected to a stream. Two client objects are the same client only when
// they are the same object (compare the shared pointers).
class CameraExtensionClient {
 public:
  virtual ~CameraExtensionClient() = default;
  // The process identifier, from the kernel's credentials of the connection.
  virtual int32_t pid() const = 0;
  // The signing identifier the host reports for the client, if any.
  virtual std::optional<std::string> signingID() const = 0;
};
using ClientRef = std::shared_ptr<CameraExtensionClient>;

// An error the host reports for a request.
struct HostError {
  int64_t code = 0;
  std::string description;
};

// What one consume request from a client came back with.
struct ConsumeResult {
  std::optional<SampleBuffer> buffer;  // nothing when the client had no frame ready
  uint64_t sequenceNumber = 0;
  uint32_t discontinuity = 0;
  bool hasMoreSampleBuffers = false;
  std::optional<HostError> error;
};

// What a stream's owner implements; the host calls these on threads of its own.
class CameraExtensionStreamSource {
 public:
  virtual ~CameraExtensionStreamSource() = default;
  virtual std::vector<StreamFormat> formats() const = 0;
  virtual std::set<StreamProperty> availableProperties() const = 0;
  virtual StreamProperties streamProperties(const std::set<StreamProperty>& requested) const = 0;
  // Answers whether the host accepted the values; the values are the source's to judge.
  virtual bool setStreamProperties(const StreamProperties& properties) = 0;
  virtual bool authorizedToStartStream(const ClientRef& client) = 0;
  // Both answer whether the host should consider the call successful.
  virtual bool startStream() = 0;
  virtual bool stopStream() = 0;
};

// A stream the host publishes.
class CameraExtensionStream {
 public:
  virtual ~CameraExtensionStream() = default;
  // Asks `client` for its next sample buffer; `completion` runs once, on a host
  // thread, possibly before this returns.
  virtual void consumeSampleBuffer(const ClientRef& client,
                                   std::function<void(ConsumeResult)> completion) = 0;
  // Tells the host that the frame with `sequenceNumber` was put out at `hostTimeNanoseconds`.
  virtual void notifyScheduledOutputChanged(uint64_t sequenceNumber,
                                            uint64_t hostTimeNanoseconds) = 0;
};

class CameraExtensionHost {
 public:
  virtual ~CameraExtensionHost() = default;
  // A new stream whose calls go to `source`; the host does not own `source`, which
  // must outlive the stream.
  virtual std::shared_ptr<CameraExtensionStream> makeStream(
      const std::string& localizedName, const std::string& streamID, StreamDirection direction,
      StreamClockType clockType, CameraExtensionStreamSource& source) = 0;
};

// The host-time clock: the monotonic clock, in nanoseconds.
inline uint64_t hostTimeNanoseconds(const Clock& clock) {
  double seconds = clock.now();
  return seconds <= 0 ? 0 : static_cast<uint64_t>(seconds * 1e9);
}

}  // namespace mervanto
