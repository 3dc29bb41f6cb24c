// Pids across pid namespaces, from the NSpid lines of /proc/<pid>/status.
#include "platform/linux/pid_namespaces.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <filesystem>
#include <optional>
#include <vector>

#include "platform/files.h"

namespace mervanto::linuxdesk {

namespace fs = std::filesystem;

namespace {

// A status file is a few kilobytes.
constexpr size_t kStatusLimit = 64 * 1024;

// The process's pid in each namespace from `procRoot`'s down to its own.
std::vector<int32_t> namespacePids(const std::string& procRoot, const std::string& pid) {
  // An empty list means the pids are unknown; otherwise the first is the pid in procRoot's
  // namespace and the last the one in the process's own.
  std::vector<int32_t> pids;
  auto status = readRegularFile(procRoot + "/" + pid + "/status", kStatusLimit);
  if (!status) return pids;
  // The leading newline ties the key to the start of a line, so the same text inside another field
  // does not match.
  constexpr std::string_view kKey = "\nNSpid:";
  size_t at = status->find(kKey);
  if (at == std::string::npos) return pids;
  // Searching from at + 1 skips the newline that belongs to the key.
  size_t lineEnd = status->find('\n', at + 1);
  if (lineEnd == std::string::npos) lineEnd = status->size();
  const char* next = status->data() + at + kKey.size();
  const char* end = status->data() + lineEnd;
  while (next < end) {
    while (next < end && (*next == ' ' || *next == '\t'))
      ++next;
    if (next == end) break;
    int32_t value = 0;
    auto [rest, error] = std::from_chars(next, end, value);
    // One bad number discards the whole list, since a partial one would have the wrong last pid.
    if (error != std::errc() || value <= 0) return {};
    pids.push_back(value);
    next = rest;
  }
  return pids;
}

// The target of /proc/<pid>/ns/pid ("pid:[4026531836]"), which names the namespace.
std::optional<std::string> namespaceOf(const std::string& procRoot, const std::string& pid) {
  std::string target(PATH_MAX, '\0');
  std::string link = procRoot + "/" + pid + "/ns/pid";
  ssize_t n = ::readlink(link.c_str(), target.data(), target.size());
  // readlink cuts a long target without an error, so a completely filled buffer is treated as a
  // failure.
  if (n <= 0 || static_cast<size_t>(n) >= target.size()) return std::nullopt;
  target.resize(static_cast<size_t>(n));
  return target;
}

// Sorts out the entries of /proc that are not processes, such as "self" and "meminfo".
bool isPid(const std::string& name) {
  return !name.empty() && name.size() <= 9 &&
         std::all_of(name.begin(), name.end(), [](char c) { return std::isdigit(c) != 0; });
}

}  // namespace

int32_t pidOutsideNamespace(int32_t reportedPid, int32_t witnessPid, const std::string& procRoot) {
  std::string witness = std::to_string(witnessPid);
  std::vector<int32_t> witnessPids = namespacePids(procRoot, witness);
  if (witnessPids.size() < 2) return reportedPid;
  if (witnessPids.back() == reportedPid) return witnessPid;
  auto sandbox = namespaceOf(procRoot, witness);
  if (!sandbox) return witnessPid;
  std::error_code error;
  for (fs::directory_iterator it(procRoot, error), end; !error && it != end; it.increment(error)) {
    std::string name = it->path().filename().string();
    // The namespace is compared before the pid because every sandbox numbers from 1. A process
    // that has ended or cannot be read has no namespace here and is skipped.
    if (!isPid(name) || namespaceOf(procRoot, name) != sandbox) continue;
    std::vector<int32_t> pids = namespacePids(procRoot, name);
    // With reportedPid 3, a process whose NSpid line reads "5003 3" matches on its last pid and
    // gives 5003.
    if (pids.size() >= 2 && pids.back() == reportedPid) return pids.front();
  }
  return witnessPid;
}

}  // namespace mervanto::linuxdesk
