// Starts a program as the host does, with pipes on its standard streams, and
// talks to it: write input, read output lines with bounded waits, send signals,
// collect the exit status.
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mervanto {

class ChildProcess {
 public:
  // Starts `path` with `arguments` (without the program name) and the current
  // environment plus `environment` (a value replaces an inherited one).
  ChildProcess(const std::string& path, const std::vector<std::string>& arguments,
               const std::map<std::string, std::string>& environment = {});
  ~ChildProcess();  // Kills the child if it still runs.
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }

  // Writes to the child's standard input; false when the pipe is closed.
  bool write(std::string_view bytes);
  void closeInput();
  // Closes our end of the child's standard output, so its next write fails.
  void closeOutput();

  // The next line of standard output (without its newline), or nothing when none
  // arrives within `seconds` or the output ended.
  std::optional<std::string> readLine(double seconds);
  // Standard output lines that are already complete, without waiting.
  std::vector<std::string> availableLines();
  // All standard output not yet read, up to its end (or what came within `seconds`).
  std::string readToEnd(double seconds);

  // Everything the child wrote to standard error so far (reads until end of stream
  // when the child has exited).
  std::string errorOutput();

  void signal(int signal);

  // The exit status when the child exits normally within `seconds`; -signal when a
  // signal ended it; nothing on timeout.
  std::optional<int> waitExit(double seconds);

 private:
  bool fillOutput(double seconds);

  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  int error_ = -1;
  std::string outputBuffer_;
  std::string errorBuffer_;
  std::optional<int> status_;
};

// The current environment as NAME=value entries, each name of `environment` with
// its value there instead.
std::vector<std::string> environmentWith(const std::map<std::string, std::string>& environment);

// Polls `condition` until it holds or `seconds` have passed; answers its last value.
bool waitUntil(const std::function<bool()>& condition, double seconds);

// The processes `parent` started that still run (its main thread's children, from
// /proc); empty when it has none or is gone.
std::vector<pid_t> childProcessesOf(pid_t parent);

}  // namespace mervanto
