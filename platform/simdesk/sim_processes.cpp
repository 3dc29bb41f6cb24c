// Process data of the simulated desktop, with the real machine behind it.
#include "platform/simdesk/sim_processes.h"

#include "platform/simdesk/desktop_file.h"

namespace mervanto::simdesk {

// Answers questions about a pid from two tables built from the desktop's files, and passes on to
// `real_` a pid that neither table holds. Both lookups take the mutex and call findLocked, which
// refreshes the tables before it searches them. The lock is released before `real_` is asked, so a
// slow real lookup does not hold up other callers.
SimProcesses::SimProcesses(std::string directory, Processes& real)
    : directory_(std::move(directory)), real_(real) {}

// The caller holds mutex_. A stamp is stored before its file is loaded, so a file that fails to
// load is not parsed again until its stamp changes.
void SimProcesses::refreshLocked() {
  FileStamp desktopStamp = fileStamp(joinPath(directory_, kDesktopFile));
  if (!loaded_ || desktopStamp != desktopStamp_) {
    desktopStamp_ = desktopStamp;
    if (auto desktop = loadDesktop(directory_, nullptr)) {
      applications_.clear();
      for (const SimApplication& app : desktop->applications) {
        // The first live application with a pid names it, as in the workspace.
        auto [it, added] = applications_.try_emplace(
            app.pid, Entry{!app.terminated, app.parentPid.value_or(1), app.executablePath});
        // Terminated then live under one pid: the live one takes over. Live then live: the first
        // stays.
        if (!added && !it->second.exists && !app.terminated) {
          it->second = Entry{true, app.parentPid.value_or(1), app.executablePath};
        }
      }
    }
  }
  FileStamp processesStamp = fileStamp(joinPath(directory_, kProcessesFile));
  if (!loaded_ || processesStamp != processesStamp_) {
    processesStamp_ = processesStamp;
    if (auto description = loadProcesses(directory_, nullptr)) {
      processes_.clear();
      for (const SimProcess& process : description->processes) {
        processes_[process.pid] = Entry{!process.exited, process.parentPid, process.executablePath};
      }
    }
  }
  // Set even when a load failed; from then on only a changed stamp causes another load.
  loaded_ = true;
}

// The pointer leads into the maps, which a later refresh may clear, so it is used only under the
// lock. A process entry, even an exited one, goes before a terminated application.
const SimProcesses::Entry* SimProcesses::findLocked(int32_t pid) {
  refreshLocked();
  auto app = applications_.find(pid);
  if (app != applications_.end() && app->second.exists) return &app->second;
  auto process = processes_.find(pid);
  if (process != processes_.end()) return &process->second;
  return app != applications_.end() ? &app->second : nullptr;
}

std::optional<BsdTaskInfo> SimProcesses::bsdTaskInfo(int32_t pid) {
  {
    std::lock_guard lock(mutex_);
    if (const Entry* entry = findLocked(pid)) {
      // Returning here keeps a simulated dead pid from reaching `real_`.
      if (!entry->exists) return std::nullopt;
      return BsdTaskInfo{static_cast<uint32_t>(entry->parentPid)};
    }
  }
  return real_.bsdTaskInfo(pid);
}

std::optional<std::string> SimProcesses::executablePath(int32_t pid) {
  {
    std::lock_guard lock(mutex_);
    if (const Entry* entry = findLocked(pid)) {
      if (!entry->exists) return std::nullopt;
      return entry->executablePath;
    }
  }
  return real_.executablePath(pid);
}

int32_t SimProcesses::parentProcessIdentifier() {
  return real_.parentProcessIdentifier();
}

}  // namespace mervanto::simdesk
