// Line framing of a byte stream.
#include "platform/runtime/pending_input.h"

namespace mervanto {

std::vector<std::string> PendingInput::append(std::string_view bytes) {
  std::vector<std::string> lines;
  // What was pending holds no newline, so only the new bytes need searching; this
  // keeps a stream of tiny chunks linear.
  size_t searchFrom = data_.size();
  data_.append(bytes);
  size_t start = 0;
  for (size_t newline; (newline = data_.find('\n', searchFrom)) != std::string::npos;
       start = searchFrom = newline + 1) {
    lines.emplace_back(data_, start, newline - start);
  }
  data_.erase(0, start);
  if (data_.size() > kLimit) data_.clear();
  return lines;
}

}  // namespace mervanto
