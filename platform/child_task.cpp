// Child tasks started with posix_spawn and watched through a process descriptor,
// so that a wait has a deadline and a kill never reaches a reused pid.
#include "platform/child_task.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <thread>

extern char** environ;

namespace mervanto {
namespace {

TaskTermination termination(int status) {
  if (WIFEXITED(status)) return {true, WEXITSTATUS(status)};
  return {false, WIFSIGNALED(status) ? WTERMSIG(status) : 0};
}

class SpawnedTask : public ChildTask {
 public:
  SpawnedTask(pid_t pid, int pidfd) : pid_(pid), pidfd_(pidfd) {}
  ~SpawnedTask() override {
    if (pidfd_ >= 0) ::close(pidfd_);
  }

  pid_t processIdentifier() const override { return pid_; }

  std::optional<TaskTermination> waitUntil(
      std::chrono::steady_clock::time_point deadline) override {
    if (ended_) return ended_;
    while (true) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      int timeout = left.count() <= 0 ? 0 : int(std::min<int64_t>(left.count() + 1, 60'000));
      pollfd descriptor{pidfd_, POLLIN, 0};
      int ready = ::poll(&descriptor, 1, timeout);
      if (ready < 0 && errno == EINTR) continue;
      if (ready > 0) return reap();
      if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    }
  }

  bool isRunning() override {
    if (ended_) return false;
    pollfd descriptor{pidfd_, POLLIN, 0};
    return ::poll(&descriptor, 1, 0) == 0;
  }

  void kill(int signal) override {
    // Until it is reaped, the pid stays this task's, even after it exited.
    if (!ended_ && !reaped_) ::kill(pid_, signal);
  }

  void reapInBackground() override {
    if (ended_ || reaped_) return;
    reaped_ = true;
    pid_t pid = pid_;
    // A background thread of its own stands for the utility queue: it only waits.
    std::thread([pid] {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  }

 private:
  std::optional<TaskTermination> reap() {
    int status = 0;
    pid_t done;
    do {
      done = ::waitpid(pid_, &status, 0);
    } while (done < 0 && errno == EINTR);
    if (done != pid_) return std::nullopt;
    ended_ = termination(status);
    return ended_;
  }

  pid_t pid_;
  int pidfd_;
  std::optional<TaskTermination> ended_;
  bool reaped_ = false;
};

}  // namespace

std::unique_ptr<ChildTask> SpawnedChildTasks::launch(const std::string& executable,
                                                     const std::vector<std::string>& arguments) {
  std::vector<std::string> words{executable};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& word : words)
    argv.push_back(word.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null",
                                     fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
  }
  // The child starts with the default signal dispositions, whatever this process ignores.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t all;
  sigfillset(&all);
  posix_spawnattr_setsigdefault(&attributes, &all);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  pid_t pid = -1;
  int failed = ::posix_spawn(&pid, executable.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (failed != 0) return nullptr;
  int pidfd = int(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) {
    // Without a descriptor the task cannot be watched: end it rather than lose it.
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return nullptr;
  }
  return std::make_unique<SpawnedTask>(pid, pidfd);
}

}  // namespace mervanto
