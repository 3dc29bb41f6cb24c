// Frames in memfd memory, sealed against resizing, mapped shared.
#include "platform/frame_buffer.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mervanto {
namespace {

bool sensibleGeometry(int width, int height, int bytesPerRow) {
  // Signs are checked before the casts below, because a negative int turned into size_t would
  // become a huge number and pass as a wide row.
  if (width <= 0 || height <= 0 || bytesPerRow <= 0) return false;
  // Rows may be longer than their pixels need, as padding, but never shorter: 16 pixels need at
  // least 64 bytes.
  if (size_t(bytesPerRow) < size_t(width) * kBytesPerPixel) return false;
  return size_t(bytesPerRow) * size_t(height) <= kMaximumFrameBytes;
}

}  // namespace

std::shared_ptr<FrameBuffer> FrameBuffer::map(int fd, size_t size, int width, int height,
                                              int bytesPerRow) {
  void* data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (data == MAP_FAILED) {
    ::close(fd);
    return nullptr;
  }
  // The constructor is private, so std::make_shared could not call it.
  return std::shared_ptr<FrameBuffer>(
      new FrameBuffer(fd, static_cast<uint8_t*>(data), size, width, height, bytesPerRow));
}

std::shared_ptr<FrameBuffer> FrameBuffer::create(int width, int height) {
  if (width <= 0 || !sensibleGeometry(width, height, width * kBytesPerPixel)) return nullptr;
  int bytesPerRow = width * kBytesPerPixel;
  size_t size = size_t(bytesPerRow) * size_t(height);
  int fd = ::memfd_create("mervanto-frame", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return nullptr;
  // The size must be set before it is sealed. ftruncate also supplies the zero fill, and
  // F_SEAL_SEAL stops anyone adding further seals, such as one against writing.
  if (::ftruncate(fd, off_t(size)) != 0 ||
      ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
    ::close(fd);
    return nullptr;
  }
  return FrameBuffer::map(fd, size, width, height, bytesPerRow);
}

std::shared_ptr<FrameBuffer> FrameBuffer::adopt(int fd, int width, int height, int bytesPerRow) {
  if (fd < 0) return nullptr;
  struct stat st {};
  // Zero stands for unacceptable geometry, so that every refusal after the descriptor check goes
  // through the one branch that closes `fd`.
  size_t size =
      sensibleGeometry(width, height, bytesPerRow) ? size_t(bytesPerRow) * size_t(height) : 0;
  // Fails with -1 on descriptors that have no seals, such as a pipe.
  int seals = ::fcntl(fd, F_GET_SEALS);
  // Without the shrink seal the owner could truncate the memory and make our
  // reads fault, so such memory is not mapped at all.
  if (size == 0 || seals < 0 || (seals & F_SEAL_SHRINK) == 0 || ::fstat(fd, &st) != 0 ||
      !S_ISREG(st.st_mode) || st.st_size < off_t(size)) {
    ::close(fd);
    return nullptr;
  }
  return FrameBuffer::map(fd, size, width, height, bytesPerRow);
}

FrameBuffer::~FrameBuffer() {
  ::munmap(data_, mapped_);
  ::close(fd_);
}

FramePool::FramePool(int width, int height, size_t maximumFrames)
    : width_(width), height_(height), maximumFrames_(maximumFrames) {}

// The copy returned raises the count to 2 while the lock is still held, so two callers cannot get
// the same frame.
std::shared_ptr<FrameBuffer> FramePool::acquire() {
  std::lock_guard lock(mutex_);
  for (auto& frame : frames_) {
    // Only the pool holds it; nobody can take a new reference but through us.
    if (frame.use_count() == 1) return frame;
  }
  if (frames_.size() >= maximumFrames_) return nullptr;
  auto frame = FrameBuffer::create(width_, height_);
  // A failed creation is not recorded, so it uses up no place and a later call may try again.
  if (frame) frames_.push_back(frame);
  return frame;
}

size_t FramePool::frameCount() const {
  std::lock_guard lock(mutex_);
  return frames_.size();
}

}  // namespace mervanto
