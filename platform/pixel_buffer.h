// Video frames as the camera services pass them around: a picture's pixels, a pool
// that makes pictures another process can map, and a frame with its timing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace mervanto {

// The pixels of one frame: BGRA, premultiplied alpha, rows of `bytesPerRow` bytes.
// Shared, never copied, between whoever holds a sample buffer.
class PixelBuffer {
 public:
  virtual ~PixelBuffer() = default;
  virtual int width() const = 0;
  virtual int height() const = 0;
  virtual int bytesPerRow() const = 0;
  // At least bytesPerRow() * height() bytes.
  virtual size_t dataSize() const = 0;
  virtual const uint8_t* bytes() const = 0;
  // The memory to draw into; only its creator writes, and only before sharing it.
  virtual uint8_t* mutableBytes() = 0;
};

// Makes pixel buffers of one format that can be shared with other processes.
class PixelBufferPool {
 public:
  virtual ~PixelBufferPool() = default;
  // A new buffer, or null when none can be made.
  virtual std::shared_ptr<PixelBuffer> createPixelBuffer() = 0;
};

// A rational duration, like a media time: `value` / `timescale` seconds.
struct MediaDuration {
  int64_t value = 0;
  int32_t timescale = 1;
  bool operator==(const MediaDuration&) const = default;
};

// One frame on its way through a stream.
struct SampleBuffer {
  std::shared_ptr<const PixelBuffer> pixels;
  // Presentation time in seconds on the host-time clock; NaN when the frame has none.
  double presentationSeconds = 0;
  MediaDuration duration{1, 30};
};

}  // namespace mervanto
