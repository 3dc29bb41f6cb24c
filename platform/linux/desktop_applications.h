// The running applications of a Linux desktop: processes that belong to an
// installed application (a desktop entry or a Flatpak).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/linux/desktop_entries.h"
#include "platform/workspace.h"

namespace mervanto::linuxdesk {

// What tells which application a process belongs to.
struct ProcessFacts {
  // Its executable, resolved through symlinks.
  std::string executable;
  // The first argument after the program's own name that is not an option, resolved
  // through symlinks, when it names a file: the script an interpreter runs.
  std::optional<std::string> script = {};
  // The Flatpak application whose sandbox it runs in.
  std::optional<std::string> flatpakApp = {};
  // The unit of the Snap app it runs as: the last component of its control group
  // that starts with "snap." ("snap.firefox.firefox-0a1b….scope").
  std::optional<std::string> snapUnit = {};
  bool operator==(const ProcessFacts&) const = default;
};

// Where the facts come from (/proc, or a table in tests).
class ProcessFactsSource {
 public:
  virtual ~ProcessFactsSource() = default;
  virtual std::vector<int32_t> processIds() = 0;
  // Nothing when the process is gone or its executable cannot be read.
  virtual std::optional<ProcessFacts> facts(int32_t pid) = 0;
};

// The facts of this machine's processes from /proc: exe, cmdline (relative to
// cwd), the Flatpak sandbox's /.flatpak-info and the control group (a Snap app's).
class ProcProcessFacts : public ProcessFactsSource {
 public:
  explicit ProcProcessFacts(std::string procRoot = "/proc") : procRoot_(std::move(procRoot)) {}
  std::vector<int32_t> processIds() override;
  std::optional<ProcessFacts> facts(int32_t pid) override;

 private:
  std::string procRoot_;
};

// The id of the application a process with `facts` belongs to: its Flatpak
// application; else the entry of its Snap app (the package's entry named
// "<package>_<app>", else its first); else the first entry (in search order) that runs its
// executable, or whose script it runs, or whose script's own directory holds its executable, or
// whose script's prefix holds an executable or a script named like the script
// (with or without an extension). Nothing when none does.
std::optional<std::string> applicationOf(const ProcessFacts& facts,
                                         const std::vector<DesktopEntry>& entries);

// A process's running application has the entry's id as its bundle identifier, its
// executable, and no bundle: ownership goes to the nearest application process.
class DesktopApplications : public Workspace {
 public:
  DesktopApplications(DesktopEntrySearch search, ProcessFactsSource& processes);

  ProcessOwnership processOwnership() const override {
    return ProcessOwnership::nearestApplication;
  }
  std::vector<RunningApplication> runningApplications() override;
  std::optional<RunningApplication> runningApplication(int32_t pid) override;

 private:
  // Reads the entries again when an applications directory has changed.
  void refresh();

  DesktopEntrySearch search_;
  ProcessFactsSource& processes_;
  std::vector<DesktopEntry> entries_;
  // The applications directories and their subdirectories as they were when last
  // read.
  std::vector<FileStamp> stamps_;
  bool loaded_ = false;
};

}  // namespace mervanto::linuxdesk
