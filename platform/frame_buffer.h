// Video frames in shared memory: a BGRA picture that another process can map
// through its file descriptor, and a small pool that reuses such frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace mervanto {

inline constexpr int kDefaultFrameWidth = 1280;
inline constexpr int kDefaultFrameHeight = 720;
inline constexpr int kBytesPerPixel = 4;  // BGRA, 8 bits per channel
// Frames larger than this are refused, whoever asks (16384 x 16384 x 4 bytes).
inline constexpr size_t kMaximumFrameBytes = size_t{1} << 30;

// One mapped frame. Shared in-process through std::shared_ptr; the memory and the
// descriptor go away with the last owner. The memory's size is sealed, so a peer
// that maps it can never find it shrunk under its feet.
class FrameBuffer {
 public:
  // A new zero-filled frame (rows of width * 4 bytes), or nothing when the size is
  // not sensible or the memory cannot be made.
  static std::shared_ptr<FrameBuffer> create(int width = kDefaultFrameWidth,
                                             int height = kDefaultFrameHeight);
  // Maps the frame behind `fd` (taking ownership of it: it is closed on failure
  // too). Answers nothing unless the memory holds at least bytesPerRow * height
  // bytes, the rows fit, and its size is sealed against shrinking.
  static std::shared_ptr<FrameBuffer> adopt(int fd, int width, int height, int bytesPerRow);

  FrameBuffer(const FrameBuffer&) = delete;
  FrameBuffer& operator=(const FrameBuffer&) = delete;
  ~FrameBuffer();

  int width() const { return width_; }
  int height() const { return height_; }
  int bytesPerRow() const { return bytesPerRow_; }
  size_t byteCount() const { return size_t(bytesPerRow_) * size_t(height_); }
  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  // The descriptor that shares this memory; stays owned by the frame.
  int fileDescriptor() const { return fd_; }

 private:
  // Maps `size` bytes of `fd` shared; takes the descriptor, closed on failure.
  static std::shared_ptr<FrameBuffer> map(int fd, size_t size, int width, int height,
                                          int bytesPerRow);
  FrameBuffer(int fd, uint8_t* data, size_t mapped, int width, int height, int bytesPerRow)
      : fd_(fd),
        data_(data),
        mapped_(mapped),
        width_(width),
        height_(height),
        bytesPerRow_(bytesPerRow) {}

  int fd_;
  uint8_t* data_;
  size_t mapped_;
  int width_;
  int height_;
  int bytesPerRow_;
};

// Hands out frames of one size, reusing a frame once nobody but the pool holds it.
// Thread-safe.
class FramePool {
 public:
  FramePool(int width, int height, size_t maximumFrames);

  // A frame nobody else holds (its old pixels are left as they were), a new one
  // while fewer than the maximum exist, or nothing when all are in use.
  std::shared_ptr<FrameBuffer> acquire();
  // Frames made so far.
  size_t frameCount() const;

 private:
  int width_;
  int height_;
  size_t maximumFrames_;
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<FrameBuffer>> frames_;
};

}  // namespace mervanto
