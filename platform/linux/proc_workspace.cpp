// The running Chromium-family browsers, from /proc.
#include "platform/linux/proc_workspace.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>

#include "platform/files.h"
#include "platform/linux/chromium_browsers.h"
#include "platform/process_start.h"

namespace mervanto::linuxdesk {
namespace {

constexpr size_t kProcFileLimit = 1 << 20;

// Whether a command line holds an argument starting with "--type=". Chromium
// rewrites its helpers' titles as one string, so arguments are taken apart at spaces
// as well as at the kernel's NUL separators.
bool isHelperProcess(std::string_view commandLine) {
  size_t start = 0;
  while (start < commandLine.size()) {
    size_t end = commandLine.find_first_of(std::string_view("\0 ", 2), start);
    if (end == std::string_view::npos) end = commandLine.size();
    if (commandLine.substr(start, end - start).starts_with("--type=")) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

ProcWorkspace::ProcWorkspace(std::string procRoot, uid_t user)
    : procRoot_(std::move(procRoot)), user_(user), processes_(procRoot_) {}

std::optional<double> ProcWorkspace::startTime(int32_t pid) {
  std::optional<uint64_t> ticks = processStartTicks(procRoot_, pid);
  auto system = readRegularFile(procRoot_ + "/stat", kProcFileLimit);
  if (!ticks || !system) return std::nullopt;
  auto line = system->find("\nbtime ");
  if (line == std::string::npos) return std::nullopt;
  const char* begin = system->data() + line + 7;
  uint64_t bootTime = 0;
  if (std::from_chars(begin, system->data() + system->size(), bootTime).ec != std::errc()) {
    return std::nullopt;
  }
  return static_cast<double>(bootTime) +
         static_cast<double>(*ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

std::optional<RunningApplication> ProcWorkspace::runningApplication(int32_t pid) {
  // Another user's browser, or another session's under another uid, is not ours to
  // read or to tell about.
  struct stat directory {};
  if (::stat((procRoot_ + "/" + std::to_string(pid)).c_str(), &directory) != 0 ||
      directory.st_uid != user_) {
    return std::nullopt;
  }
  const ChromiumBrowser* browser = chromiumBrowserOfProcess(processes_, pid);
  if (!browser) return std::nullopt;
  auto commandLine =
      readRegularFile(procRoot_ + "/" + std::to_string(pid) + "/cmdline", kProcFileLimit);
  // Without a command line the process has not finished its exec (the kernel shows
  // it once the new program's arguments and environment are in place), or has
  // exited: it may still become a helper, and its environment cannot be read yet.
  if (!commandLine || commandLine->empty() || isHelperProcess(*commandLine)) return std::nullopt;
  RunningApplication application;
  application.pid = pid;
  application.bundleIdentifier = std::string(browser->bundleIdentifier);
  application.executablePath = std::string(browser->executable);
  application.launchDate = startTime(pid);
  return application;
}

std::vector<RunningApplication> ProcWorkspace::runningApplications() {
  std::vector<int32_t> pids;
  if (DIR* proc = ::opendir(procRoot_.c_str())) {
    while (dirent* entry = ::readdir(proc)) {
      int32_t pid = 0;
      std::string_view name(entry->d_name);
      auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
      if (error == std::errc() && end == name.data() + name.size() && pid > 0) pids.push_back(pid);
    }
    ::closedir(proc);
  }
  std::sort(pids.begin(), pids.end());
  std::vector<RunningApplication> applications;
  for (int32_t pid : pids) {
    if (auto application = runningApplication(pid)) applications.push_back(std::move(*application));
  }
  return applications;
}

}  // namespace mervanto::linuxdesk
