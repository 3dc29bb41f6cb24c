// A pixel buffer in ordinary memory, for pictures that stay in this process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/pixel_buffer.h"

namespace mervanto {

// BGRA rows of exactly width * 4 bytes, zero-filled on creation.
class MemoryPixelBuffer : public PixelBuffer {
 public:
  MemoryPixelBuffer(int width, int height)
      : width_(width > 0 ? width : 0),
        height_(height > 0 ? height : 0),
        size_(size_t(width_) * size_t(height_) * 4),
        // Value-initialised as one block: element by element is slow in debug builds.
        bytes_(new uint8_t[size_]()) {}
  int width() const override { return width_; }
  int height() const override { return height_; }
  int bytesPerRow() const override { return width_ * 4; }
  size_t dataSize() const override { return size_; }
  const uint8_t* bytes() const override { return bytes_.get(); }
  uint8_t* mutableBytes() override { return bytes_.get(); }

 private:
  int width_;
  int height_;
  size_t size_;
  std::unique_ptr<uint8_t[]> bytes_;
};

}  // namespace mervanto
