// Spawning with posix_spawn, bounded reads of a child's output, and ending by pid.
#include "test-support/test_daemons.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "platform/files.h"
#include "test-support/process_harness.h"

namespace mervanto {

namespace {

// Starts helper processes through setpriv, gathers their output under a deadline and ends them by
// pid. runProcess joins the parts: spawnProcess hands it a pid and the pipe's read end,
// readOutputUntil collects the text, and endProcess takes over if the child outlives its time.
// Whoever calls spawnProcess with captureOutput owns that descriptor and must close it.
void sleepBriefly() {
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// Whether `pid` is gone or a zombie that someone else has to reap.
bool gone(pid_t pid) {
  if (::kill(pid, 0) != 0) return true;
  // A process that ends while it is read reads as nothing.
  std::string text = readRegularFile("/proc/" + std::to_string(pid) + "/stat", 4096).value_or("");
  // The command name in parentheses may itself contain a closing one, so the last counts: in "42
  // (a) b) Z 1" it is at index 8 and the state at 10.
  auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

// Reaps our child `pid` when it has ended; true once it is gone.
bool reaped(pid_t pid) {
  int status = 0;
  pid_t rc = ::waitpid(pid, &status, WNOHANG);
  // A result of 0 means still running. A negative one also comes when the pid is not our child or
  // was reaped before, and then gone decides.
  return rc == pid || (rc < 0 && gone(pid));
}

}  // namespace

std::string makeTemporaryDirectory(const std::string& prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  // mkdtemp has replaced the X characters in place.
  return pattern;
}

double monotonicSeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

SpawnedProcess spawnProcess(const std::vector<std::string>& command,
                            const std::map<std::string, std::string>& environment,
                            const std::string& log, bool captureOutput) {
  std::vector<std::string> envStrings = environmentWith(environment);
  std::vector<char*> envp;
  for (auto& e : envStrings)
    envp.push_back(e.data());
  envp.push_back(nullptr);
  // The daemon ends with this process, also when the test is killed before it can
  // stop what it started (a parent-death signal, kept across exec by setpriv).
  std::vector<std::string> args{"setpriv", "--pdeathsig", "TERM", "--"};
  // setpriv replaces itself with the command, so the pid stays the one spawned.
  args.insert(args.end(), command.begin(), command.end());
  std::vector<char*> argv;
  for (auto& a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  int out[2] = {-1, -1};
  if (captureOutput) {
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  }
  // Both streams may open the log separately; O_APPEND keeps one from overwriting the other.
  posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  SpawnedProcess spawned;
  int rc = posix_spawnp(&spawned.pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // While our copy of the write end is open, a reader would never see end of stream.
  if (captureOutput) {
    ::close(out[1]);
    spawned.output = out[0];
  }
  if (rc != 0) {
    if (spawned.output >= 0) ::close(spawned.output);
    throw std::runtime_error("cannot start " + command[0]);
  }
  return spawned;
}

std::string readOutputUntil(int fd, double seconds,
                            const std::function<bool(const std::string&)>& done) {
  std::string text;
  double deadline = monotonicSeconds() + seconds;
  while (!done(text)) {
    double left = deadline - monotonicSeconds();
    if (left <= 0) break;
    pollfd p{fd, POLLIN, 0};
    // The added millisecond rounds up: with 0.4 ms left the wait is 1 ms, not a spinning 0.
    if (::poll(&p, 1, static_cast<int>(left * 1000) + 1) <= 0) continue;
    char chunk[65536];
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n <= 0) break;
    text.append(chunk, static_cast<size_t>(n));
  }
  return text;
}

void endProcess(pid_t pid) {
  // kill with 0 would signal our own process group, and with -1 every process we may signal.
  if (pid <= 0) return;
  auto over = [&] { return reaped(pid); };
  ::kill(pid, SIGTERM);
  double deadline = monotonicSeconds() + 5;
  while (!over() && monotonicSeconds() < deadline)
    sleepBriefly();
  // Asking again after a successful reap still gives true: waitpid then fails and gone finds no
  // process.
  if (over()) return;
  ::kill(pid, SIGKILL);
  deadline = monotonicSeconds() + 5;
  while (!over() && monotonicSeconds() < deadline)
    sleepBriefly();
}

std::optional<std::string> runProcess(const std::vector<std::string>& command,
                                      const std::map<std::string, std::string>& environment,
                                      const std::string& log, double seconds) {
  SpawnedProcess child = spawnProcess(command, environment, log, true);
  std::string output =
      readOutputUntil(child.output, seconds, [](const std::string&) { return false; });
  ::close(child.output);
  // The exit gets up to one second more, as output can end before the process does.
  double deadline = monotonicSeconds() + 1;
  int status = 0;
  pid_t rc;
  while ((rc = ::waitpid(child.pid, &status, WNOHANG)) == 0 && monotonicSeconds() < deadline)
    sleepBriefly();
  if (rc != child.pid) {
    endProcess(child.pid);
    return std::nullopt;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return output;
}

}  // namespace mervanto
