// Line framing of a byte stream such as standard input: bytes wait until a line
// feed completes their line, with a cap on how long a line may be.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace mervanto {

// Standard-input bytes not yet ended by a newline.
//
// A line is the bytes before a line feed. A line of at most kLimit bytes is handed
// out when its line feed arrives; a longer one is dropped whole, its start, its tail
// and its line feed, and the bytes after that line feed begin the next line. How the
// stream is cut into appends changes nothing: the same bytes give the same lines
// whether they come at once or one at a time. No more than kLimit bytes ever wait.
class PendingInput {
 public:
  // The longest line kept, line feed not counted.
  static constexpr size_t kLimit = 65536;

  // Adds `bytes` and returns the lines they complete, in order, without newlines.
  std::vector<std::string> append(std::string_view bytes);

  // Bytes of the unfinished line that wait (0 while an over-long line is skipped).
  size_t size() const { return data_.size(); }
  // Whether the unfinished line has grown beyond kLimit and is being skipped up to
  // its line feed.
  bool discarding() const { return discarding_; }

 private:
  std::string data_;
  bool discarding_ = false;
};

}  // namespace mervanto
