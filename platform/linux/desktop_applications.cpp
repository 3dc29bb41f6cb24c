// Telling the installed application of a process from its executable, its script
// and its sandbox.
#include "platform/linux/desktop_applications.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <filesystem>

#include "platform/files.h"
#include "platform/linux/running_program.h"

namespace mervanto::linuxdesk {

namespace fs = std::filesystem;

namespace {

// Far more than an argument list or a sandbox description holds.
constexpr size_t kProcFileLimit = size_t{1} << 20;

std::optional<std::string> readLink(const std::string& path) {
  std::string target(PATH_MAX, '\0');
  ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
  if (n <= 0 || static_cast<size_t>(n) >= target.size()) return std::nullopt;
  target.resize(static_cast<size_t>(n));
  return target;
}

// The name= of the [Application] group of a sandbox's /.flatpak-info.
std::optional<std::string> flatpakName(const std::string& info) {
  bool inApplication = false;
  size_t start = 0;
  while (start < info.size()) {
    size_t end = info.find('\n', start);
    if (end == std::string::npos) end = info.size();
    std::string line = info.substr(start, end - start);
    start = end + 1;
    if (line.starts_with("[")) {
      inApplication = line == "[Application]";
    } else if (inApplication && line.starts_with("name=") && line.size() > 5) {
      return line.substr(5);
    }
  }
  return std::nullopt;
}

// The last "snap.…" component of the paths in a /proc/PID/cgroup.
std::optional<std::string> snapUnit(const std::string& cgroups) {
  std::optional<std::string> unit;
  size_t start = 0;
  while ((start = cgroups.find("/snap.", start)) != std::string::npos) {
    ++start;
    size_t end = cgroups.find_first_of("/\n", start);
    unit = cgroups.substr(start, end == std::string::npos ? std::string::npos : end - start);
  }
  return unit;
}

// The entry of a Snap app's unit "snap.<package>.<app>…".
std::optional<std::string> snapEntry(const std::string& unit,
                                     const std::vector<DesktopEntry>& entries) {
  std::string_view rest = std::string_view(unit).substr(5);
  size_t dot = rest.find('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  std::string_view package = rest.substr(0, dot);
  std::string_view app = rest.substr(dot + 1);
  const DesktopEntry* first = nullptr;
  for (const DesktopEntry& entry : entries) {
    if (entry.snapName != package) continue;
    if (first == nullptr) first = &entry;
    // "firefox_firefox" for "firefox.firefox-0a1b.scope" or "firefox.firefox.service".
    std::string_view named = entry.id;
    if (!named.starts_with(package) || named.size() <= package.size() + 1 ||
        named[package.size()] != '_') {
      continue;
    }
    named.remove_prefix(package.size() + 1);
    if (app.starts_with(named) &&
        (app.size() == named.size() || app[named.size()] == '-' || app[named.size()] == '.')) {
      return entry.id;
    }
  }
  if (first != nullptr) return first->id;
  return std::nullopt;
}

bool under(const std::string& path, const std::string& directory) {
  return path.size() > directory.size() + 1 && path.starts_with(directory) &&
         path[directory.size()] == '/';
}

}  // namespace

std::vector<int32_t> ProcProcessFacts::processIds() {
  std::vector<int32_t> pids;
  std::error_code error;
  for (fs::directory_iterator it(procRoot_, error), end; !error && it != end; it.increment(error)) {
    std::string name = it->path().filename().string();
    if (name.empty() || name.size() > 9 ||
        !std::all_of(name.begin(), name.end(), [](char c) { return std::isdigit(c) != 0; })) {
      continue;
    }
    pids.push_back(std::stoi(name));
  }
  return pids;
}

std::optional<ProcessFacts> ProcProcessFacts::facts(int32_t pid) {
  if (pid <= 0) return std::nullopt;
  std::string base = procRoot_ + "/" + std::to_string(pid);
  auto executable = readLink(base + "/exe");
  if (!executable) return std::nullopt;
  ProcessFacts facts;
  facts.executable = runningProgramPath(std::move(*executable));
  if (auto cmdline = readRegularFile(base + "/cmdline", kProcFileLimit)) {
    size_t start = cmdline->find('\0');
    while (start != std::string::npos && start + 1 < cmdline->size()) {
      size_t end = cmdline->find('\0', start + 1);
      std::string argument = cmdline->substr(start + 1, end - start - 1);
      start = end;
      if (argument.empty() || argument.starts_with("-")) continue;
      fs::path path = argument;
      if (path.is_relative()) {
        auto cwd = readLink(base + "/cwd");
        if (!cwd) break;
        path = fs::path(*cwd) / path;
      }
      std::error_code error;
      fs::path real = fs::canonical(path, error);
      if (!error && fs::is_regular_file(real, error)) facts.script = real.string();
      break;
    }
  }
  if (auto info = readRegularFile(base + "/root/.flatpak-info", kProcFileLimit))
    facts.flatpakApp = flatpakName(*info);
  if (auto cgroups = readRegularFile(base + "/cgroup", kProcFileLimit))
    facts.snapUnit = snapUnit(*cgroups);
  return facts;
}

std::optional<std::string> applicationOf(const ProcessFacts& facts,
                                         const std::vector<DesktopEntry>& entries) {
  if (facts.flatpakApp) return facts.flatpakApp;
  if (facts.snapUnit) {
    if (auto id = snapEntry(*facts.snapUnit, entries)) return id;
  }
  for (const DesktopEntry& entry : entries) {
    if (entry.executable && *entry.executable == facts.executable) return entry.id;
    if (!entry.script) continue;
    if (facts.script == entry.script) return entry.id;
    if (entry.scriptDirectory && under(facts.executable, *entry.scriptDirectory)) return entry.id;
    if (!entry.scriptPrefix) continue;
    // The program or script the wrapper starts, by the wrapper's name with or
    // without an extension ("/usr/lib/chromium/chromium", "foo/foo.py").
    std::string wrapper = fs::path(*entry.script).filename().string();
    auto namedLikeWrapper = [&](const std::string& path) {
      fs::path started(path);
      return (started.filename() == wrapper || started.stem() == wrapper) &&
             under(path, *entry.scriptPrefix);
    };
    if (namedLikeWrapper(facts.executable) || (facts.script && namedLikeWrapper(*facts.script))) {
      return entry.id;
    }
  }
  return std::nullopt;
}

DesktopApplications::DesktopApplications(DesktopEntrySearch search, ProcessFactsSource& processes)
    : search_(std::move(search)), processes_(processes) {}

void DesktopApplications::refresh() {
  // An entry added to a subdirectory (vendor/, kde4/) changes only that one's time.
  std::vector<FileStamp> stamps;
  for (const std::string& directory : search_.applicationDirectories) {
    stamps.push_back(fileStamp(directory));
    std::error_code error;
    for (fs::recursive_directory_iterator it(directory, error), end; !error && it != end;
         it.increment(error)) {
      if (it->is_directory(error)) stamps.push_back(fileStamp(it->path().string()));
    }
  }
  if (loaded_ && stamps == stamps_) return;
  loaded_ = true;
  stamps_ = std::move(stamps);
  entries_ = loadDesktopEntries(search_);
}

std::optional<RunningApplication> DesktopApplications::runningApplication(int32_t pid) {
  refresh();
  auto facts = processes_.facts(pid);
  if (!facts) return std::nullopt;
  auto id = applicationOf(*facts, entries_);
  if (!id) return std::nullopt;
  RunningApplication app;
  app.pid = pid;
  app.bundleIdentifier = id;
  app.executablePath = facts->executable;
  return app;
}

std::vector<RunningApplication> DesktopApplications::runningApplications() {
  std::vector<RunningApplication> apps;
  for (int32_t pid : processes_.processIds()) {
    if (auto app = runningApplication(pid)) apps.push_back(std::move(*app));
  }
  return apps;
}

}  // namespace mervanto::linuxdesk
