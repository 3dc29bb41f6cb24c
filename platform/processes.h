// Process inspection: the parent and the executable of a process, and our own parent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace mervanto {

// What the BSD task info of a process tells the programs.
struct BsdTaskInfo {
  uint32_t parentPid = 0;
  bool operator==(const BsdTaskInfo&) const = default;
};

class Processes {
 public:
  virtual ~Processes() = default;

  // The task info of `pid`; nothing when the call fails, as it does for a process
  // that does not exist.
  virtual std::optional<BsdTaskInfo> bsdTaskInfo(int32_t pid) = 0;

  // The bytes of the absolute path of the executable of `pid` as the system stores
  // them (not necessarily valid UTF-8); nothing when it cannot be read.
  virtual std::optional<std::string> executablePath(int32_t pid) = 0;

  // The process identifier of this process's parent (1 once it was re-parented).
  virtual int32_t parentProcessIdentifier() = 0;
};

}  // namespace mervanto
