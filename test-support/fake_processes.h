// In-memory processes for unit tests: parents and executable paths set in code.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/processes.h"

namespace mervanto {

// Answers process queries from a table keyed by pid, which the test fills and empties, with one
// mutex over all state. The parent of the calling process is kept apart from the table, so setting
// it adds no process with that pid.
class FakeProcesses : public Processes {
 public:
  // A process that exists, with its parent and, when given, its executable path.
  void add(int32_t pid, uint32_t parentPid, std::optional<std::string> executablePath = {}) {
    std::lock_guard lock(mutex_);
    // Adding a pid again replaces the whole entry: add(5, 1, path) and then add(5, 2) leaves
    // parent 2 and no path.
    processes_[pid] = Process{parentPid, std::move(executablePath)};
  }
  void remove(int32_t pid) {
    std::lock_guard lock(mutex_);
    processes_.erase(pid);
  }
  void setParentProcessIdentifier(int32_t pid) {
    std::lock_guard lock(mutex_);
    ownParent_ = pid;
  }
  int taskInfoCalls() const {
    std::lock_guard lock(mutex_);
    return taskInfoCalls_;
  }

  std::optional<BsdTaskInfo> bsdTaskInfo(int32_t pid) override {
    std::lock_guard lock(mutex_);
    // Counted before the lookup, so queries for unknown pids count too.
    ++taskInfoCalls_;
    auto it = processes_.find(pid);
    if (it == processes_.end()) return std::nullopt;
    return BsdTaskInfo{it->second.parentPid};
  }
  std::optional<std::string> executablePath(int32_t pid) override {
    std::lock_guard lock(mutex_);
    auto it = processes_.find(pid);
    if (it == processes_.end()) return std::nullopt;
    // Empty for a process added without a path, just as for an unknown pid; bsdTaskInfo() tells
    // the two apart.
    return it->second.executablePath;
  }
  int32_t parentProcessIdentifier() override {
    std::lock_guard lock(mutex_);
    return ownParent_;
  }

 private:
  struct Process {
    uint32_t parentPid = 1;
    std::optional<std::string> executablePath;
  };
  mutable std::mutex mutex_;
  std::map<int32_t, Process> processes_;
  int32_t ownParent_ = 1;
  int taskInfoCalls_ = 0;
};

}  // namespace mervanto
