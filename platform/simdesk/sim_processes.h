// The simulated desktop's processes: registered applications from desktop.json,
// other processes from processes.json, and every other pid from the real machine.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "platform/files.h"
#include "platform/processes.h"
#include "platform/simdesk/process_file.h"

namespace mervanto::simdesk {

// Thread-safe. The two files are re-read when their stamps change; a file that fails
// to load leaves the last good state.
//
// A pid of a live simulated application or process answers its parent (an
// application without one is a child of launchd, 1) and its executable path. A pid
// of a terminated application or an exited process does not exist. Any other pid is
// asked of `real`, and so is our own parent.
class SimProcesses : public Processes {
 public:
  SimProcesses(std::string directory, Processes& real);

  std::optional<BsdTaskInfo> bsdTaskInfo(int32_t pid) override;
  std::optional<std::string> executablePath(int32_t pid) override;
  int32_t parentProcessIdentifier() override;

 private:
  // What the files say of one pid.
  struct Entry {
    bool exists = true;
    int32_t parentPid = 1;
    std::optional<std::string> executablePath;
  };

  void refreshLocked();
  // The simulated entry of `pid`, or null when the real machine answers for it.
  const Entry* findLocked(int32_t pid);

  const std::string directory_;
  Processes& real_;
  std::mutex mutex_;
  FileStamp desktopStamp_;
  FileStamp processesStamp_;
  bool loaded_ = false;
  std::map<int32_t, Entry> applications_;
  std::map<int32_t, Entry> processes_;
};

}  // namespace mervanto::simdesk
