// Child tasks for unit tests: every launch is recorded and ends at once with the
// status the test scripted for it.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/child_task.h"

namespace mervanto {

class FakeChildTasks : public ChildTasks {
 public:
  struct Launch {
    std::string executable;
    std::vector<std::string> arguments;
  };

  std::unique_ptr<ChildTask> launch(const std::string& executable,
                                    const std::vector<std::string>& arguments) override {
    launches.push_back({executable, arguments});
    int status = statuses.empty() ? 0 : statuses.front();
    if (statuses.size() > 1) statuses.pop_front();
    return std::make_unique<EndedTask>(status);
  }

  // Exit statuses of successive launches; the last one repeats (0 when empty).
  std::deque<int> statuses;
  std::vector<Launch> launches;

 private:
  class EndedTask : public ChildTask {
   public:
    explicit EndedTask(int status) : status_(status) {}
    pid_t processIdentifier() const override { return 1; }
    std::optional<TaskTermination> waitUntil(std::chrono::steady_clock::time_point) override {
      return TaskTermination{true, status_};
    }
    bool isRunning() override { return false; }
    void kill(int) override {}
    void reapInBackground() override {}

   private:
    int status_;
  };
};

}  // namespace mervanto
