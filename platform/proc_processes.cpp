// Reading a process's parent and executable from /proc.
#include "platform/proc_processes.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>

namespace mervanto {

namespace {

// The whole of a small /proc file, or nothing.
std::optional<std::string> readProcFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char chunk[1024];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n > 0) {
      text.append(chunk, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    ::close(fd);
    if (n < 0) return std::nullopt;
    return text;
  }
}

}  // namespace

std::optional<BsdTaskInfo> ProcProcesses::bsdTaskInfo(int32_t pid) {
  if (pid <= 0) return std::nullopt;
  auto stat = readProcFile(procRoot_ + "/" + std::to_string(pid) + "/stat");
  if (!stat) return std::nullopt;
  // "pid (comm) state ppid ...": the command may hold spaces and parentheses, so
  // the fields start after the last closing parenthesis.
  auto close = stat->rfind(')');
  if (close == std::string::npos || close + 4 > stat->size()) return std::nullopt;
  const char* begin = stat->data() + close + 4;  // past ") S "
  const char* end = stat->data() + stat->size();
  int64_t parent = 0;
  auto [rest, error] = std::from_chars(begin, end, parent);
  if (error != std::errc() || rest == begin || parent < 0 || parent > UINT32_MAX) {
    return std::nullopt;
  }
  return BsdTaskInfo{static_cast<uint32_t>(parent)};
}

std::optional<std::string> ProcProcesses::executablePath(int32_t pid) {
  if (pid <= 0) return std::nullopt;
  std::string link = procRoot_ + "/" + std::to_string(pid) + "/exe";
  std::string target(PATH_MAX, '\0');
  ssize_t n = ::readlink(link.c_str(), target.data(), target.size());
  if (n <= 0 || static_cast<size_t>(n) >= target.size()) return std::nullopt;
  target.resize(static_cast<size_t>(n));
  return target;
}

int32_t ProcProcesses::parentProcessIdentifier() {
  return static_cast<int32_t>(::getppid());
}

}  // namespace mervanto
