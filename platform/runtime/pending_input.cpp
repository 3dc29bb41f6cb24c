// Line framing of a byte stream.
#include "platform/runtime/pending_input.h"

namespace mervanto {

std::vector<std::string> PendingInput::append(std::string_view bytes) {
  std::vector<std::string> lines;
  // Each pass takes the bytes up to the next line feed (or all that remain): they
  // continue the unfinished line, which is complete when a line feed follows.
  while (!bytes.empty()) {
    const size_t newline = bytes.find('\n');
    const std::string_view piece = bytes.substr(0, newline);
    if (!discarding_) {
      if (piece.size() > kLimit - data_.size()) {
        // Too long, whatever still comes: forget what waits and skip to the line feed.
        discarding_ = true;
        data_.clear();
      } else if (newline != std::string_view::npos && data_.empty()) {
        lines.emplace_back(piece);
      } else {
        data_.append(piece);
        if (newline != std::string_view::npos) {
          lines.push_back(std::move(data_));
          data_.clear();
        }
      }
    }
    if (newline == std::string_view::npos) break;
    discarding_ = false;
    bytes.remove_prefix(newline + 1);
  }
  return lines;
}

}  // namespace mervanto
