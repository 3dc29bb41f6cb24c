// A pixel buffer in ordinary memory, for pictures that stay in this process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/pixel_buffer.h"

namespace mervanto {

// BGRA rows of exactly width * 4 bytes, zero-filled on creation.
class MemoryPixelBuffer : public PixelBuffer {
 public:
  MemoryPixelBuffer(int width, int height)
      : width_(width > 0 ? width : 0),
        height_(height > 0 ? height : 0),
        bytes_(size_t(width_) * size_t(height_) * 4) {}
  int width() const override { return width_; }
  int height() const override { return height_; }
  int bytesPerRow() const override { return width_ * 4; }
  size_t dataSize() const override { return bytes_.size(); }
  const uint8_t* bytes() const override { return bytes_.data(); }
  uint8_t* mutableBytes() override { return bytes_.data(); }

 private:
  int width_;
  int height_;
  std::vector<uint8_t> bytes_;
};

}  // namespace mervanto
