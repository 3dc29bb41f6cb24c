// One message of the frame channel as a hostile sender could send it: its bytes,
// the socket's flags, the descriptors that came with it and the memory behind a
// frame's descriptor, judged and mapped as the receiving end does.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/fuzz_input.h"
#include "platform/frame_buffer.h"
#include "platform/simdesk/frame_message.h"

namespace {

constexpr size_t kHeader = 5;  // choices, then the memory's size (4 bytes)

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHeader) return 0;
  uint8_t choices = data[0];
  uint32_t memorySize;
  std::memcpy(&memorySize, data + 1, sizeof(memorySize));
  memorySize &= (uint32_t{1} << 26) - 1;  // up to 64 MiB, never touched but at its end
  size_t descriptors = choices & 3;
  int flags = ((choices & 4) ? MSG_TRUNC : 0) | ((choices & 8) ? MSG_CTRUNC : 0);
  bool sealed = (choices & 16) != 0;

  auto message = mervanto::simdesk::decodeMessage(
      mervanto::fuzz::asText(data + kHeader, size - kHeader), flags, descriptors);
  if (message.meaning != mervanto::simdesk::ReceivedMessage::Meaning::kFrame) return 0;
  if (descriptors != 1 || (flags & (MSG_TRUNC | MSG_CTRUNC)) != 0) __builtin_trap();

  int fd = ::memfd_create("frame-fuzz", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0 || ::ftruncate(fd, off_t(memorySize)) != 0) std::abort();
  if (sealed && ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW) != 0) std::abort();
  auto frame = mervanto::FrameBuffer::adopt(fd, message.width, message.height, message.bytesPerRow);
  if (!frame) return 0;
  // A frame that maps holds every byte of its rows: its last pixel can be read.
  if (!sealed || frame->byteCount() > memorySize || frame->width() != message.width ||
      size_t(frame->width()) * mervanto::kBytesPerPixel > size_t(frame->bytesPerRow())) {
    __builtin_trap();
  }
  const uint8_t* last = frame->data() + size_t(frame->bytesPerRow()) * size_t(frame->height() - 1) +
                        size_t(frame->width()) * mervanto::kBytesPerPixel - 1;
  volatile uint8_t pixel = *last;
  (void)pixel;
  return 0;
}
