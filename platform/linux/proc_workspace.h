// The running applications of the Linux desktop that the programs ask about: the
// Chromium-family browsers, found in /proc by their main programs.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <string>

#include "platform/proc_processes.h"
#include "platform/workspace.h"

namespace mervanto::linuxdesk {

// Lists the main process of every running Chromium-family browser of the user (one
// whose executable is in the browser table and whose command line is there and has no
// "--type=", which marks the browser's helper processes), in pid order, with the application id
// the table gives, its executable and its start time. The user's processes are those
// the kernel shows as theirs: /proc/<pid> belongs to the process's effective uid.
// Neither hidden nor active: those are window states here, which the window list
// reports.
class ProcWorkspace : public Workspace {
 public:
  // `procRoot` is where the process file system is mounted; `user` is the uid whose
  // browsers are listed (this process's effective uid by default).
  explicit ProcWorkspace(std::string procRoot = "/proc", uid_t user = ::geteuid());

  std::vector<RunningApplication> runningApplications() override;
  std::optional<RunningApplication> runningApplication(int32_t pid) override;

 private:
  std::optional<double> startTime(int32_t pid);

  std::string procRoot_;
  uid_t user_;
  ProcProcesses processes_;
};

}  // namespace mervanto::linuxdesk
