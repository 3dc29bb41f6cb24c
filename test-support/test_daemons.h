// Starting, reading and stopping the daemons and clients of a test's private
// desktop services, by pid, with their output in a log file or a pipe.
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace mervanto {

// Makes a fresh directory "<temporary directory>/<prefix>-XXXXXX" and answers its
// path; its owner removes it. Throws std::runtime_error when it cannot.
std::string makeTemporaryDirectory(const std::string& prefix);

// Seconds on a monotonic clock.
double monotonicSeconds();

struct SpawnedProcess {
  pid_t pid = -1;
  // Our end of the child's standard output, when it was asked for; -1 otherwise.
  int output = -1;
};

// Starts `command` (looked up in PATH) with the current environment plus
// `environment`, standard input from /dev/null and standard error appended to `log`;
// standard output goes to a pipe when `captureOutput`, to `log` otherwise. It gets
// SIGTERM when the calling thread ends, so that a test that dies leaves no daemon
// behind: call it from the test's own thread. Throws std::runtime_error when it
// cannot be started.
SpawnedProcess spawnProcess(const std::vector<std::string>& command,
                            const std::map<std::string, std::string>& environment,
                            const std::string& log, bool captureOutput);

// Reads `fd` until `done` holds for what was read, it ends, or `seconds` pass.
std::string readOutputUntil(int fd, double seconds,
                            const std::function<bool(const std::string&)>& done);

// Ends `pid` (our child, or an orphan we reap as a subreaper): SIGTERM, then SIGKILL
// after 5 seconds; reaps it. Nothing for a pid <= 0.
void endProcess(pid_t pid);

// Runs `command` to its end (at most `seconds`) and answers its standard output;
// nothing when it failed or did not end (then it is killed).
std::optional<std::string> runProcess(const std::vector<std::string>& command,
                                      const std::map<std::string, std::string>& environment,
                                      const std::string& log, double seconds);

}  // namespace mervanto
