// Child tasks: a program started without a shell, its output discarded, watched
// until it ends.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mervanto {

// How a task ended.
struct TaskTermination {
  // Exited normally with `status`, or ended by the signal `status`.
  bool exited = false;
  int status = 0;
  bool operator==(const TaskTermination&) const = default;
};

// One started program. Destroying a task that still runs leaves it running, not
// reaped; `reapInBackground` hands it to a waiter instead.
class ChildTask {
 public:
  virtual ~ChildTask() = default;
  virtual pid_t processIdentifier() const = 0;
  // Waits until the task ends or `deadline` passes; the termination, or nothing
  // when it still runs.
  virtual std::optional<TaskTermination> waitUntil(
      std::chrono::steady_clock::time_point deadline) = 0;
  virtual bool isRunning() = 0;
  // Sends `signal` to the task if it has not been reaped yet.
  virtual void kill(int signal) = 0;
  // Reaps the task in the background once it ends.
  virtual void reapInBackground() = 0;
};

class ChildTasks {
 public:
  virtual ~ChildTasks() = default;
  // Starts `executable` with `arguments` (without the program name), standard
  // input, output and error on the null device; nothing when it cannot start.
  virtual std::unique_ptr<ChildTask> launch(const std::string& executable,
                                            const std::vector<std::string>& arguments) = 0;
};

// Real child processes of this process (posix_spawn and a process descriptor).
class SpawnedChildTasks : public ChildTasks {
 public:
  std::unique_ptr<ChildTask> launch(const std::string& executable,
                                    const std::vector<std::string>& arguments) override;
};

}  // namespace mervanto
