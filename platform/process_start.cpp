// Process start times from /proc, and the boot clock they count on.
#include "platform/process_start.h"

#include <time.h>
#include <unistd.h>

#include <charconv>
#include <sstream>

#include "platform/files.h"

namespace mervanto {

std::optional<uint64_t> processStartTicks(const std::string& procRoot, int32_t pid) {
  auto stat = readRegularFile(procRoot + "/" + std::to_string(pid) + "/stat", 1 << 16);
  if (!stat) return std::nullopt;
  // "pid (comm) state ppid …": the command may hold anything but the last ')'; the
  // start time is the 20th field after it.
  auto close = stat->rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(stat->substr(close + 1));
  std::string field;
  for (int i = 0; i < 20 && fields >> field; ++i) {
  }
  uint64_t ticks = 0;
  if (!fields ||
      std::from_chars(field.data(), field.data() + field.size(), ticks).ec != std::errc()) {
    return std::nullopt;
  }
  return ticks;
}

uint64_t bootClockTicks() {
  timespec now{};
  ::clock_gettime(CLOCK_BOOTTIME, &now);
  auto perSecond = static_cast<uint64_t>(::sysconf(_SC_CLK_TCK));
  return static_cast<uint64_t>(now.tv_sec) * perSecond +
         static_cast<uint64_t>(now.tv_nsec) * perSecond / 1'000'000'000u;
}

}  // namespace mervanto
