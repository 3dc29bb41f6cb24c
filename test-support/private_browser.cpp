// Starting and stopping the accessibility bus and Chromium of a private X desktop.
#include "test-support/private_browser.h"

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "platform/files.h"
#include "test-support/test_daemons.h"

namespace mervanto {
namespace {

constexpr char kBrowser[] = "chromium";
constexpr char kBusLauncher[] = "/usr/libexec/at-spi-bus-launcher";
constexpr size_t kProcStatLimit = 4096;

// The parent of every process, from /proc/<pid>/stat.
std::map<pid_t, pid_t> parents() {
  std::map<pid_t, pid_t> parentOf;
  DIR* proc = ::opendir("/proc");
  if (!proc) return parentOf;
  while (dirent* entry = ::readdir(proc)) {
    pid_t pid = std::atoi(entry->d_name);
    if (pid <= 0) continue;
    // A process may end while it is read: its file then reads as nothing.
    std::string text =
        readRegularFile(std::string("/proc/") + entry->d_name + "/stat", kProcStatLimit)
            .value_or("");
    // "pid (name) state ppid …": the name may hold anything but the last ')'.
    auto close = text.rfind(')');
    if (close == std::string::npos || close + 4 >= text.size()) continue;
    parentOf[pid] = std::atoi(text.c_str() + close + 4);
  }
  ::closedir(proc);
  return parentOf;
}

// `pid`'s descendants, deepest first, so that each is ended before its parent.
std::vector<pid_t> descendantsOf(pid_t pid) {
  std::map<pid_t, pid_t> parentOf = parents();
  std::vector<pid_t> found;
  std::vector<pid_t> frontier{pid};
  while (!frontier.empty()) {
    pid_t parent = frontier.back();
    frontier.pop_back();
    for (const auto& [child, itsParent] : parentOf) {
      if (itsParent == parent) {
        found.push_back(child);
        frontier.push_back(child);
      }
    }
  }
  return {found.rbegin(), found.rend()};
}

// Ends `pid` gracefully and then whatever it started and left behind.
void endWithDescendants(pid_t pid) {
  if (pid <= 0) return;
  std::vector<pid_t> descendants = descendantsOf(pid);
  endProcess(pid);
  // Orphans of ours (we are a subreaper) or still running: ended one by one.
  for (pid_t descendant : descendants)
    endProcess(descendant);
}

}  // namespace

bool PrivateBrowser::installed() {
  const char* path = std::getenv("PATH");
  std::string directories = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= directories.size()) {
    size_t end = directories.find(':', start);
    if (end == std::string::npos) end = directories.size();
    std::string candidate = directories.substr(start, end - start) + "/" + kBrowser;
    if (::access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

PrivateBrowser::PrivateBrowser(PrivateXDesktop& desktop) : desktop_(desktop) {}

PrivateBrowser::~PrivateBrowser() {
  stop();
}

bool PrivateBrowser::startAccessibilityBus(double seconds, std::string* error) {
  double deadline = monotonicSeconds() + seconds;
  launcher_ = desktop_.spawn({kBusLauncher, "--launch-immediately"});
  // The launcher owns org.a11y.Bus on the session bus once its bus runs.
  while (monotonicSeconds() < deadline) {
    auto reply = desktop_.run({"dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus",
                               "/org/a11y/bus", "org.a11y.Bus.GetAddress"},
                              deadline - monotonicSeconds());
    const std::string marker = "string \"";
    if (reply && reply->find(marker) != std::string::npos) {
      size_t start = reply->find(marker) + marker.size();
      address_ = reply->substr(start, reply->find('"', start) - start);
      if (!address_.empty()) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  *error = "the accessibility bus did not start";
  return false;
}

std::vector<std::string> PrivateBrowser::browserCommand() const {
  std::vector<std::string> command{kBrowser,
                                   "--no-first-run",
                                   "--no-default-browser-check",
                                   "--disable-gpu",
                                   "--disable-background-networking",
                                   "--disable-component-update",
                                   "--password-store=basic",
                                   "--user-data-dir=" + desktop_.root() + "/" + profile_};
  // Chromium refuses to run as root inside its sandbox.
  if (::geteuid() == 0) command.push_back("--no-sandbox");
  return command;
}

bool PrivateBrowser::startBrowser(const std::string& url, std::string* error,
                                  const BrowserOptions& options) {
  profile_ = options.profile;
  std::filesystem::create_directories(desktop_.root() + "/" + profile_ + "/Default");
  if (options.systemTitleBar) {
    std::ofstream(desktop_.root() + "/" + profile_ + "/Default/Preferences")
        << R"({"browser":{"custom_chrome_frame":false}})";
  }
  // Off, the browser starts as one does while desktop accessibility is off.
  std::vector<std::string> command{"env"};
  if (!options.display.empty()) command.push_back("DISPLAY=" + options.display);
  if (options.accessibility) command.push_back("ACCESSIBILITY_ENABLED=1");
  for (const std::string& argument : browserCommand())
    command.push_back(argument);
  if (options.accessibility) command.push_back("--force-renderer-accessibility");
  for (const char* argument : {"--window-position=0,0", "--window-size=1000,700"})
    command.push_back(argument);
  command.insert(command.end(), options.arguments.begin(), options.arguments.end());
  command.push_back(url);
  try {
    browser_ = desktop_.spawn(command);
  } catch (const std::exception& e) {
    *error = e.what();
    return false;
  }
  return true;
}

bool PrivateBrowser::openWindow(const std::string& url, double seconds, std::string* error) {
  // A second start with the same profile hands its URL to the running browser and ends.
  std::vector<std::string> command = browserCommand();
  command.push_back("--new-window");
  command.push_back(url);
  if (desktop_.run(command, seconds)) return true;
  *error = "the browser did not take " + url;
  return false;
}

std::vector<pid_t> PrivateBrowser::browserProcesses() const {
  if (browser_ <= 0) return {};
  std::vector<pid_t> processes = descendantsOf(browser_);
  processes.push_back(browser_);
  return processes;
}

std::map<std::string, std::string> PrivateBrowser::programEnvironment() const {
  std::string temporary = desktop_.root() + "/program-tmp";
  std::filesystem::create_directory(temporary);
  std::filesystem::permissions(temporary, std::filesystem::perms::owner_all);
  std::map<std::string, std::string> environment = desktop_.environment();
  environment["MERVANTO_PLATFORM"] = "linux";
  environment["AT_SPI_BUS_ADDRESS"] = address_;
  environment["TMPDIR"] = temporary;
  return environment;
}

void PrivateBrowser::stop() {
  endWithDescendants(browser_);
  browser_ = -1;
  endWithDescendants(launcher_);
  launcher_ = -1;
  address_.clear();
}

}  // namespace mervanto
