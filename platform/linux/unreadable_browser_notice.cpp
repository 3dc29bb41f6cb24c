// The line about a browser that started while accessibility was off.
#include "platform/linux/unreadable_browser_notice.h"

#include "platform/files.h"
#include "platform/linux/running_program.h"
#include "platform/proc_processes.h"
#include "platform/process_start.h"

namespace mervanto::linuxdesk {
namespace {

constexpr size_t kProcFileLimit = 1 << 20;

}  // namespace

std::string unreadableBrowserLine(std::string_view program, int32_t pid) {
  return std::string(program) + " (pid " + std::to_string(pid) +
         ") cannot be read: it started while desktop accessibility was off; restart it, or "
         "start it with --force-renderer-accessibility\n";
}

bool startsAccessible(std::string_view environment, std::string_view commandLine) {
  // Compares whole entries, so "ACCESSIBILITY_ENABLED=10" does not match. Empty entries, as
  // between two separators, are passed over.
  auto holds = [](std::string_view list, std::string_view separators, std::string_view entry) {
    size_t start = 0;
    while (start < list.size()) {
      size_t end = list.find_first_of(separators, start);
      if (end == std::string_view::npos) end = list.size();
      if (list.substr(start, end - start) == entry) return true;
      start = end + 1;
    }
    return false;
  };
  // The explicit lengths keep the NUL in the separators; built from a plain literal, the view
  // would end before it. The environment is not split at spaces, since a value may contain them
  // and its tail could pass for an entry.
  return holds(environment, std::string_view("\0", 1), "ACCESSIBILITY_ENABLED=1") ||
         holds(commandLine, std::string_view("\0 ", 2), "--force-renderer-accessibility");
}

UnreadableBrowserNotice::UnreadableBrowserNotice(Sink sink, std::string procRoot)
    : sink_(sink ? std::move(sink) : [](std::string_view line) { writeAll(2, line); }),
      procRoot_(std::move(procRoot)) {}

void UnreadableBrowserNotice::settingOff(const std::vector<int32_t>& windowOwners) {
  for (int32_t pid : windowOwners) {
    // A process that has already gone has no start ticks and is skipped. Repeated calls add to the
    // set, and one already there stays as it is.
    if (std::optional<uint64_t> started = processStartTicks(procRoot_, pid)) {
      decidedWhileOff_.emplace(pid, *started);
    }
  }
}

void UnreadableBrowserNotice::browserNotOnBus(int32_t pid) {
  std::optional<uint64_t> started = processStartTicks(procRoot_, pid);
  // The ticks guard against pid reuse: if 4100 was noted with ticks 500 and now shows 900, it is
  // another process and gets no line.
  if (!started || !decidedWhileOff_.count({pid, *started}) || told_.count({pid, *started})) return;
  std::string directory = procRoot_ + "/" + std::to_string(pid);
  if (startsAccessible(readRegularFile(directory + "/environ", kProcFileLimit).value_or(""),
                       readRegularFile(directory + "/cmdline", kProcFileLimit).value_or(""))) {
    return;
  }
  // Noted only once the line is due; a browser that returned above is examined afresh at the next
  // call.
  told_.emplace(pid, *started);
  std::string program =
      runningProgramPath(ProcProcesses(procRoot_).executablePath(pid).value_or("browser"));
  // Without a slash, as in the fallback "browser", rfind gives npos and adding 1 wraps to 0, which
  // keeps the whole name.
  sink_(unreadableBrowserLine(program.substr(program.rfind('/') + 1), pid));
}

}  // namespace mervanto::linuxdesk
