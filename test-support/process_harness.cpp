// Drives a child program over pipes as the host does.
#include "test-support/process_harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

#include "platform/files.h"

// Spawns a program with pipes on its three standard streams and keeps what it writes until a test
// asks for it. The standard output readers share one path: fillOutput waits for a bounded time and
// drains the pipe into outputBuffer_, and readLine or readToEnd takes text out of that buffer. A
// descriptor of -1 marks a stream as closed. waitExit alone fills status_, which tells the
// destructor, signal and errorOutput whether the child has been reaped.
extern char** environ;

namespace mervanto {
namespace {

double monotonicSeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Resetting to -1 makes a second close do nothing, so it cannot hit a descriptor number that has
// since been reused.
void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Reads what is available from fd into buffer; false at end of stream or error.
bool drain(int fd, std::string& buffer) {
  char chunk[65536];
  // With a non-blocking descriptor the loop ends at EAGAIN, once the pipe is empty; with a
  // blocking one it ends only at end of stream or an error.
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n > 0) {
      buffer.append(chunk, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    return false;
  }
}

}  // namespace

ChildProcess::ChildProcess(const std::string& path, const std::vector<std::string>& arguments,
                           const std::map<std::string, std::string>& environment) {
  int in[2], out[2], err[2];
  // Close-on-exec keeps the original pipe ends out of the child; the dup2 copies on 0, 1 and 2
  // lose the flag. If the child inherited in[1], it would never see end of input after closeInput.
  if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC)) {
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);

  std::vector<std::string> argStrings{path};
  argStrings.insert(argStrings.end(), arguments.begin(), arguments.end());
  // The pointers lead into argStrings, which must stay unchanged until the spawn.
  std::vector<char*> argv;
  for (auto& a : argStrings)
    argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> envStrings = environmentWith(environment);
  std::vector<char*> envp;
  for (auto& e : envStrings)
    envp.push_back(e.data());
  envp.push_back(nullptr);

  int rc = posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  input_ = in[1];
  output_ = out[0];
  error_ = err[0];
  ::fcntl(output_, F_SETFL, ::fcntl(output_, F_GETFL) | O_NONBLOCK);
  ::fcntl(error_, F_SETFL, ::fcntl(error_, F_GETFL) | O_NONBLOCK);
  if (rc != 0) throw std::runtime_error("cannot start " + path);
}

ChildProcess::~ChildProcess() {
  // Once status_ is set the child is reaped and its pid may belong to another process, so nothing
  // is sent. Otherwise the wait after SIGKILL keeps a zombie from staying behind.
  if (!status_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status;
    ::waitpid(pid_, &status, 0);
  }
  closeFd(input_);
  closeFd(output_);
  closeFd(error_);
}

bool ChildProcess::write(std::string_view bytes) {
  // Our own test process must not die when the child has closed its input.
  static const bool ignored = [] { return ::signal(SIGPIPE, SIG_IGN) != SIG_ERR; }();
  (void)ignored;
  // A pipe may take only part of the bytes, so the rest is offered again.
  while (!bytes.empty()) {
    if (input_ < 0) return false;
    ssize_t n = ::write(input_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

void ChildProcess::closeInput() {
  closeFd(input_);
}

void ChildProcess::closeOutput() {
  closeFd(output_);
  outputBuffer_.clear();
}

bool ChildProcess::fillOutput(double seconds) {
  if (output_ < 0) return false;
  pollfd fd{output_, POLLIN, 0};
  int timeoutMs = static_cast<int>(seconds * 1000);
  int rc = ::poll(&fd, 1, timeoutMs < 0 ? 0 : timeoutMs);
  // A timeout counts as true: only a stream that is closed or has just ended gives false.
  if (rc <= 0) return true;
  if (!drain(output_, outputBuffer_)) {
    closeFd(output_);
    return false;
  }
  return true;
}

std::optional<std::string> ChildProcess::readLine(double seconds) {
  double deadline = monotonicSeconds() + seconds;
  for (;;) {
    auto newline = outputBuffer_.find('\n');
    if (newline != std::string::npos) {
      std::string line = outputBuffer_.substr(0, newline);
      outputBuffer_.erase(0, newline + 1);
      return line;
    }
    double left = deadline - monotonicSeconds();
    // Checked after the buffer, so complete lines that came with the end of the stream are still
    // handed out. An unterminated last piece stays in the buffer for readToEnd.
    if (left <= 0 || output_ < 0) return std::nullopt;
    fillOutput(left);
  }
}

std::vector<std::string> ChildProcess::availableLines() {
  std::vector<std::string> lines;
  fillOutput(0);
  while (auto line = readLine(0))
    lines.push_back(*line);
  return lines;
}

std::string ChildProcess::readToEnd(double seconds) {
  double deadline = monotonicSeconds() + seconds;
  while (output_ >= 0) {
    double left = deadline - monotonicSeconds();
    if (left <= 0) break;
    fillOutput(left);
  }
  return std::exchange(outputBuffer_, std::string());
}

std::string ChildProcess::errorOutput() {
  if (error_ >= 0) {
    if (status_) {
      // The child is gone: read to the end of the stream.
      int flags = ::fcntl(error_, F_GETFL);
      ::fcntl(error_, F_SETFL, flags & ~O_NONBLOCK);
    }
    // The buffer is kept, so each call answers everything since the start.
    if (!drain(error_, errorBuffer_)) closeFd(error_);
  }
  return errorBuffer_;
}

void ChildProcess::signal(int signal) {
  if (!status_) ::kill(pid_, signal);
}

std::optional<int> ChildProcess::waitExit(double seconds) {
  double deadline = monotonicSeconds() + seconds;
  while (!status_) {
    int status = 0;
    pid_t rc = ::waitpid(pid_, &status, WNOHANG);
    if (rc == pid_) {
      // Exit code 3 gives 3; death by SIGKILL, signal 9, gives -9.
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
      break;
    }
    if (monotonicSeconds() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return status_;
}

std::vector<std::string> environmentWith(const std::map<std::string, std::string>& environment) {
  std::vector<std::string> entries;
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    // For NAME=a=b the first equals sign ends the name. Dropping overridden entries here keeps the
    // inherited value from standing beside the new one.
    if (!environment.count(entry.substr(0, entry.find('=')))) entries.push_back(entry);
  }
  for (const auto& [name, value] : environment)
    entries.push_back(name + "=" + value);
  return entries;
}

bool waitUntil(const std::function<bool()>& condition, double seconds) {
  double deadline = monotonicSeconds() + seconds;
  while (!condition()) {
    if (monotonicSeconds() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

std::vector<pid_t> childProcessesOf(pid_t parent) {
  std::vector<pid_t> children;
  // A parent that ends while it is read has no children left to tell.
  std::istringstream list(readRegularFile("/proc/" + std::to_string(parent) + "/task/" +
                                              std::to_string(parent) + "/children",
                                          size_t{1} << 20)
                              .value_or(""));
  pid_t pid = 0;
  while (list >> pid)
    children.push_back(pid);
  return children;
}

}  // namespace mervanto
