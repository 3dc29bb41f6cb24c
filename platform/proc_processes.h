// The processes of this machine, read from /proc.
#pragma once

#include <string>

#include "platform/processes.h"

namespace mervanto {

class ProcProcesses : public Processes {
 public:
  // `procRoot` is where the process file system is mounted.
  explicit ProcProcesses(std::string procRoot = "/proc") : procRoot_(std::move(procRoot)) {}

  // The parent from /proc/<pid>/stat; nothing when the process does not exist.
  std::optional<BsdTaskInfo> bsdTaskInfo(int32_t pid) override;
  // The target of /proc/<pid>/exe.
  std::optional<std::string> executablePath(int32_t pid) override;
  int32_t parentProcessIdentifier() override;

 private:
  std::string procRoot_;
};

}  // namespace mervanto
