// The line about a browser that started while accessibility was off.
#include "platform/linux/unreadable_browser_notice.h"

#include "platform/files.h"
#include "platform/linux/process_start.h"
#include "platform/proc_processes.h"

namespace mervanto::linuxdesk {

std::string unreadableBrowserLine(std::string_view program, int32_t pid) {
  return std::string(program) + " (pid " + std::to_string(pid) +
         ") cannot be read: it started while desktop accessibility was off; restart it, or "
         "start it with --force-renderer-accessibility\n";
}

bool startedBeforeAccessibility(uint64_t startTicks, std::optional<uint64_t> accessibleSince) {
  return !accessibleSince || startTicks < *accessibleSince;
}

UnreadableBrowserNotice::UnreadableBrowserNotice(Sink sink, std::string procRoot)
    : sink_(sink ? std::move(sink) : [](std::string_view line) { writeAll(2, line); }),
      procRoot_(std::move(procRoot)) {}

void UnreadableBrowserNotice::browserNotOnBus(int32_t pid,
                                              std::optional<uint64_t> accessibleSince) {
  std::optional<uint64_t> started = processStartTicks(procRoot_, pid);
  if (!started || !startedBeforeAccessibility(*started, accessibleSince)) return;
  if (!told_.emplace(pid, *started).second) return;
  std::string program = ProcProcesses(procRoot_).executablePath(pid).value_or("browser");
  // A browser updated while it runs still runs its old, deleted program.
  constexpr std::string_view kDeleted = " (deleted)";
  if (program.ends_with(kDeleted)) program.resize(program.size() - kDeleted.size());
  sink_(unreadableBrowserLine(program.substr(program.rfind('/') + 1), pid));
}

}  // namespace mervanto::linuxdesk
