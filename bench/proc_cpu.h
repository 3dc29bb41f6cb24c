// CPU time of a process or a thread as the kernel's stat files give it, for the
// whole-process measurements.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace mervanto {

// User plus system CPU seconds in a /proc stat file (fields 14 and 15); 0 when it
// cannot be read.
inline double statCpuSeconds(const std::string& statPath) {
  std::ifstream in(statPath);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t end = text.rfind(')');
  if (end == std::string::npos) return 0;
  std::istringstream fields(text.substr(end + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int k = 3; k <= 15 && fields >> field; ++k) {
    if (k == 14) utime = std::stoull(field);
    if (k == 15) stime = std::stoull(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// The same for process `pid`.
inline double cpuSeconds(pid_t pid) {
  return statCpuSeconds("/proc/" + std::to_string(pid) + "/stat");
}

// CPU time and context switches of all live threads of a process, from the
// scheduler's own nanosecond account (schedstat) rather than the 10 ms clock ticks
// of the stat file.
struct ThreadTotals {
  uint64_t cpuNs = 0;
  uint64_t voluntarySwitches = 0;
  uint64_t involuntarySwitches = 0;
};

inline ThreadTotals threadTotals(pid_t pid) {
  ThreadTotals totals;
  std::error_code error;
  std::filesystem::directory_iterator tasks("/proc/" + std::to_string(pid) + "/task", error);
  for (; !error && tasks != std::filesystem::directory_iterator(); tasks.increment(error)) {
    std::ifstream schedstat(tasks->path() / "schedstat");
    uint64_t ns = 0;
    if (schedstat >> ns) totals.cpuNs += ns;
    std::ifstream status(tasks->path() / "status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.starts_with("voluntary_ctxt_switches:"))
        totals.voluntarySwitches += std::stoull(line.substr(line.find(':') + 1));
      else if (line.starts_with("nonvoluntary_ctxt_switches:"))
        totals.involuntarySwitches += std::stoull(line.substr(line.find(':') + 1));
    }
  }
  return totals;
}

}  // namespace mervanto
