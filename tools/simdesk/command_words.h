// The command line of one simdesk command: its words taken from the front, and the
// two ways a command ends early.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace mervanto::simdesk {

// A malformed command line (status 2) or a command that could not be done (status
// 1); both end the command with a message and never leave the tool.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
struct CommandError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Words {
 public:
  explicit Words(std::vector<std::string> words) : words_(std::move(words)) {}
  bool empty() const { return next_ >= words_.size(); }
  const std::string& peek() const { return words_[next_]; }
  std::string take(const char* what) {
    if (empty()) throw UsageError(std::string("missing ") + what);
    return words_[next_++];
  }
  void finish() const {
    if (!empty()) throw UsageError("unexpected argument '" + peek() + "'");
  }

 private:
  std::vector<std::string> words_;
  size_t next_ = 0;
};

}  // namespace mervanto::simdesk
