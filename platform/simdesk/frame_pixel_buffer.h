// Pixel buffers in shared memory on the simulated desktop: a frame buffer seen as a
// pixel buffer, so it can go to another process as it is, and a pool of them.
#pragma once

#include <cstddef>
#include <memory>
#include <utility>

#include "platform/frame_buffer.h"
#include "platform/pixel_buffer.h"

namespace mervanto::simdesk {

class FramePixelBuffer : public PixelBuffer {
 public:
  explicit FramePixelBuffer(std::shared_ptr<FrameBuffer> frame) : frame_(std::move(frame)) {}
  int width() const override { return frame_->width(); }
  int height() const override { return frame_->height(); }
  int bytesPerRow() const override { return frame_->bytesPerRow(); }
  size_t dataSize() const override { return frame_->byteCount(); }
  const uint8_t* bytes() const override { return frame_->data(); }
  uint8_t* mutableBytes() override { return frame_->data(); }
  const std::shared_ptr<FrameBuffer>& frame() const { return frame_; }

 private:
  std::shared_ptr<FrameBuffer> frame_;
};

// Reuses a buffer once nobody but the pool holds it; at most `maximumBuffers` exist.
class FramePixelBufferPool : public PixelBufferPool {
 public:
  FramePixelBufferPool(int width, int height, size_t maximumBuffers)
      : pool_(width, height, maximumBuffers) {}
  std::shared_ptr<PixelBuffer> createPixelBuffer() override {
    auto frame = pool_.acquire();
    return frame ? std::make_shared<FramePixelBuffer>(std::move(frame)) : nullptr;
  }

 private:
  FramePool pool_;
};

}  // namespace mervanto::simdesk
