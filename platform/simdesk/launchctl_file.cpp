// Reading and writing the launchctl stand-in's settings and call record.
#include "platform/simdesk/launchctl_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>

#include "platform/files.h"
#include "platform/simdesk/json_fields.h"

namespace mervanto::simdesk {
namespace {

using namespace json_fields;

// A missing key gives the fallback; a value outside 0 to 255 throws FormatError, so this belongs
// inside a parseWith build.
int status(const Json& object, const char* key, int fallback) {
  return static_cast<int>(integer(object, key, "launchctl", 0, 255).value_or(fallback));
}

}  // namespace

// Three outcomes: no readable file gives the default settings, a sound file gives its own, and a
// malformed or too large one gives nothing, with *error set if it is not null.
std::optional<LaunchctlSettings> loadLaunchctlSettings(const std::string& directory,
                                                       std::string* error) {
  auto parse = [](std::string_view text, std::string* problem) {
    return parseWith<LaunchctlSettings>(text, problem, [](const Json& root) {
      requireObject(root, "launchctl");
      LaunchctlSettings settings;
      settings.path = string(root, "path", "launchctl");
      settings.bootout = status(root, "bootout", settings.bootout);
      settings.bootoutWait = status(root, "bootoutWait", settings.bootoutWait);
      // A missing or null list keeps the default statuses; one that is present replaces them
      // whole.
      if (member(root, "print")) {
        settings.print.clear();
        for (const Json& item : array(root, "print", "launchctl")) {
          // The type is tested first because get() throws its own error on a string. An unsigned
          // value too big for int64_t turns negative in the conversion and is refused too.
          if (!item.is_number_integer() || item.get<int64_t>() < 0 || item.get<int64_t>() > 255) {
            fail("launchctl.print", "must hold exit statuses from 0 to 255");
          }
          settings.print.push_back(item.get<int>());
        }
        // launchctlAnswer indexes up to size() - 1, which would wrap around for an empty list.
        if (settings.print.empty()) fail("launchctl.print", "must not be empty");
      }
      settings.other = status(root, "other", settings.other);
      settings.hang = strings(root, "hang", "launchctl", {});
      return settings;
    });
  };
  return loadFileWith<LaunchctlSettings>(joinPath(directory, kLaunchctlFile), kSettingsFileLimit,
                                         error, parse);
}

bool saveLaunchctlSettings(const std::string& directory, const LaunchctlSettings& settings) {
  Json root = Json::object();
  // Left out when unset, so that loading gives an unset path again.
  if (settings.path) root["path"] = *settings.path;
  root["bootout"] = settings.bootout;
  root["bootoutWait"] = settings.bootoutWait;
  root["print"] = settings.print;
  root["other"] = settings.other;
  root["hang"] = settings.hang;
  return writeFileAtomically(joinPath(directory, kLaunchctlFile), root.dump(2) + "\n", 0644);
}

// Settings that fail to load count the same as settings without a path: both lead to
// kSystemLaunchctl.
std::string launchctlLocation(const std::string& directory) {
  auto settings = loadLaunchctlSettings(directory, nullptr);
  if (settings && settings->path) return *settings->path;
  return kSystemLaunchctl;
}

// Reads one JSON array per line, oldest call first. A line that is no array is skipped, an
// argument that is no string is dropped, and a file that cannot be read gives an empty list.
std::vector<std::vector<std::string>> loadLaunchctlCalls(const std::string& directory) {
  std::vector<std::vector<std::string>> calls;
  auto text = readRegularFile(joinPath(directory, kLaunchctlCallsFile), kDesktopFileLimit);
  if (!text) return calls;
  std::istringstream lines(*text);
  for (std::string line; std::getline(lines, line);) {
    Json call = parseJsonWithin<Json>(line);
    if (!call.is_array()) continue;
    std::vector<std::string> arguments;
    for (const Json& argument : call) {
      if (argument.is_string()) arguments.push_back(argument.get<std::string>());
    }
    calls.push_back(std::move(arguments));
  }
  return calls;
}

std::vector<std::vector<std::string>> appendLaunchctlCall(const std::string& directory,
                                                          const std::vector<std::string>& call) {
  // Taken before the read and kept until the return, so that callers running at once do not both
  // see the same earlier calls.
  auto lock = FileLock::acquire(joinPath(directory, kLaunchctlCallsLock));
  // Read before the append: the answer must not contain the present call, or launchctlAnswer would
  // count it as an earlier print.
  auto earlier = loadLaunchctlCalls(directory);
  // dump() without an indent stays on one line and escapes newlines inside arguments, which the
  // line-by-line reader relies on.
  std::string line = Json(call).dump() + "\n";
  int fd = ::open(joinPath(directory, kLaunchctlCallsFile).c_str(),
                  O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd >= 0) {
    writeAll(fd, line);
    ::close(fd);
  }
  return earlier;
}

// Gives the exit status for a call, or nothing when its command is listed in hang. That list is
// consulted first, so it overrides the statuses set for bootout and print.
std::optional<int> launchctlAnswer(const LaunchctlSettings& settings,
                                   const std::vector<std::string>& call,
                                   const std::vector<std::vector<std::string>>& earlierCalls) {
  std::string command = call.empty() ? "" : call.front();
  if (std::find(settings.hang.begin(), settings.hang.end(), command) != settings.hang.end()) {
    return std::nullopt;
  }
  if (command == "bootout") {
    // Skipping the first element is valid here, since a command of "bootout" means the call is not
    // empty.
    bool wait = std::find(call.begin() + 1, call.end(), "--wait") != call.end();
    return wait ? settings.bootoutWait : settings.bootout;
  }
  if (command == "print") {
    size_t earlierPrints = size_t(std::count_if(
        earlierCalls.begin(), earlierCalls.end(),
        [](const std::vector<std::string>& c) { return !c.empty() && c.front() == "print"; }));
    // Each print takes the next status and the last one repeats: with {0, 0, 113}, the first print
    // has 0 earlier ones and gives 0, while the fifth has 4, is held to index 2 and gives 113.
    return settings.print[std::min(earlierPrints, settings.print.size() - 1)];
  }
  return settings.other;
}

}  // namespace mervanto::simdesk
