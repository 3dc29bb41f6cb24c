// Reads a file descriptor (normally standard input) on a thread of its own and
// hands every chunk read to a handler, one invocation at a time.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string_view>
#include <thread>

namespace mervanto {

class InputReader {
 public:
  // handler(bytes) runs on the reader's thread for every chunk, in order: each chunk
  // is what one read() returned, at most 65536 bytes, valid only during the call. It
  // runs once more with an empty chunk at end of input or on a read error, and then
  // never again; the thread then ends and destroys `handler`. The reader does not
  // own `fd`.
  InputReader(int fd, std::function<void(std::string_view)> handler);
  // Joins the reader thread when it has finished; otherwise leaves it blocked in
  // read() (the process is about to end), still owning the handler, which must stay
  // safe to call.
  ~InputReader();
  InputReader(const InputReader&) = delete;
  InputReader& operator=(const InputReader&) = delete;

 private:
  // Shared with the thread, which may outlive the reader.
  std::shared_ptr<std::atomic<bool>> finished_;
  std::thread thread_;
};

}  // namespace mervanto
