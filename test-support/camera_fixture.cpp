// Frame and descriptor helpers of the camera tests.
#include "test-support/camera_fixture.h"

#include <sys/stat.h>

#include <cstring>

namespace mervanto {

std::shared_ptr<FrameBuffer> filledFrame(uint8_t byte) {
  auto frame = FrameBuffer::create(64, 16);
  if (frame) std::memset(frame->data(), byte, frame->byteCount());
  return frame;
}

ino_t inodeOf(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return 0;
  return st.st_ino;
}

}  // namespace mervanto
