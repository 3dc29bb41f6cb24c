// A blocking reader thread: one fixed buffer, each read handed over as it came.
#include "platform/runtime/input_reader.h"

#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

namespace mervanto {
namespace {

constexpr std::size_t kChunkSize = 65536;

}  // namespace

InputReader::InputReader(int fd, std::function<void(std::string_view)> handler)
    : finished_(std::make_shared<std::atomic<bool>>(false)) {
  thread_ = std::thread([fd, handler = std::move(handler), finished = finished_] {
    // Allocated once: the reader never holds more than one read's worth of bytes.
    std::vector<char> buffer(kChunkSize);
    for (;;) {
      ssize_t count = ::read(fd, buffer.data(), buffer.size());
      if (count < 0 && errno == EINTR) continue;
      if (count <= 0) break;
      handler(std::string_view(buffer.data(), static_cast<std::size_t>(count)));
    }
    handler(std::string_view());
    finished->store(true);
  });
}

InputReader::~InputReader() {
  // A thread still blocked in read() cannot be woken without closing a descriptor
  // the reader does not own; this happens only while the process ends, so the thread
  // is left to end with it. Destroyed from inside the handler, the thread has not
  // finished either and is detached, not joined by itself.
  if (finished_->load()) {
    thread_.join();
  } else {
    thread_.detach();
  }
}

}  // namespace mervanto
