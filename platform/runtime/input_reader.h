// Reads a file descriptor (normally standard input) on a thread of its own and
// hands every chunk read to a handler, one invocation at a time.
#pragma once

#include <functional>
#include <string_view>
#include <thread>

namespace mervanto {

class InputReader {
 public:
  // handler(bytes) runs on the reader's thread for every chunk, in order. It runs
  // once more with an empty chunk at end of input or on a read error, and then never again.
  InputReader(int fd, std::function<void(std::string_view)> handler);
  // Joins the reader thread when it has finished; otherwise leaves it blocked in
  // read() (the process is about to end).
  ~InputReader();
  InputReader(const InputReader&) = delete;
  InputReader& operator=(const InputReader&) = delete;

 private:
  std::thread thread_;
};

}  // namespace mervanto
