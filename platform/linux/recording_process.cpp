// The recording process of a stream, from what /proc says of the processes it names.
#include "platform/linux/recording_process.h"

#include <algorithm>
#include <charconv>

#include "platform/files.h"
#include "platform/linux/pid_namespaces.h"
#include "platform/linux/running_program.h"
#include "platform/proc_processes.h"

namespace mervanto::linuxdesk {

namespace {

// A status file is a few kilobytes.
constexpr size_t kStatusLimit = 64 * 1024;

// The effective uid of `pid` (the second number of the "Uid:" line of its status).
std::optional<uint32_t> effectiveUid(const std::string& procRoot, int32_t pid) {
  auto status = readRegularFile(procRoot + "/" + std::to_string(pid) + "/status", kStatusLimit);
  if (!status) return std::nullopt;
  constexpr std::string_view kKey = "\nUid:";
  size_t at = status->find(kKey);
  if (at == std::string::npos) return std::nullopt;
  const char* next = status->data() + at + kKey.size();
  const char* end = status->data() + status->size();
  uint32_t uid = 0;
  for (int field = 0; field < 2; ++field) {
    while (next < end && (*next == ' ' || *next == '\t'))
      ++next;
    auto [rest, error] = std::from_chars(next, end, uid);
    if (error != std::errc()) return std::nullopt;
    next = rest;
  }
  return uid;
}

bool runsAsRelay(const std::string& procRoot, int32_t pid, uint32_t uid) {
  auto link = ProcProcesses(procRoot).executablePath(pid);
  if (!link) return false;
  std::string program = runningProgramPath(*link);
  return std::find(kRelayPrograms.begin(), kRelayPrograms.end(), program) != kRelayPrograms.end() &&
         effectiveUid(procRoot, pid) == uid;
}

// Whether `pid` is `ancestor` or lies at most kMaxGenerations below it.
bool descendsFrom(const std::string& procRoot, int32_t pid, int32_t ancestor) {
  ProcProcesses processes(procRoot);
  for (int generation = 0; generation <= kMaxGenerations; ++generation) {
    if (pid == ancestor) return true;
    if (pid <= 1) return false;
    auto info = processes.bsdTaskInfo(pid);
    if (!info) return false;
    pid = static_cast<int32_t>(info->parentPid);
  }
  return false;
}

}  // namespace

std::optional<int32_t> recordingProcess(std::optional<int32_t> declaredPid,
                                        std::optional<int32_t> connectedPid,
                                        const std::string& procRoot, uint32_t uid) {
  if (!connectedPid) return std::nullopt;
  std::optional<int32_t> declared;
  if (declaredPid) declared = pidOutsideNamespace(*declaredPid, *connectedPid, procRoot);
  if (runsAsRelay(procRoot, *connectedPid, uid)) {
    // The relay checks nothing of what its clients declare; the kernel at least
    // tells whether the declared process is one of ours.
    if (declared && effectiveUid(procRoot, *declared) == uid) return declared;
    return std::nullopt;
  }
  if (declared && descendsFrom(procRoot, *declared, *connectedPid)) return declared;
  return connectedPid;
}

}  // namespace mervanto::linuxdesk
