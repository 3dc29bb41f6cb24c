// Line framing of a byte stream such as standard input: bytes wait until a line
// feed completes their line, with a cap on what may wait.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace mervanto {

// Standard-input bytes not yet ended by a newline.
class PendingInput {
 public:
  // Unterminated input beyond this many bytes is discarded.
  static constexpr size_t kLimit = 65536;

  // Adds `bytes` and returns the lines they complete, in order, without newlines.
  std::vector<std::string> append(std::string_view bytes);

  size_t size() const { return data_.size(); }

 private:
  std::string data_;
};

}  // namespace mervanto
