// The launchctl stand-in of the simulated desktop: where it is installed and how it
// answers (launchctl.json), and the calls it received (launchctl-calls.jsonl).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mervanto::simdesk {

inline constexpr char kLaunchctlFile[] = "launchctl.json";
inline constexpr char kLaunchctlCallsFile[] = "launchctl-calls.jsonl";
inline constexpr char kLaunchctlCallsLock[] = "launchctl-calls.lock";
// Where programs look for the tool when the desktop has none installed.
inline constexpr char kSystemLaunchctl[] = "/bin/launchctl";

struct LaunchctlSettings {
  // Where `simdesk install-launchctl` put the stand-in; none: not installed.
  std::optional<std::string> path;
  // Exit status of "bootout" without and with "--wait".
  int bootout = 0;
  int bootoutWait = 0;
  // Exit statuses of successive "print" calls; the last one repeats.
  std::vector<int> print = {113};
  // Exit status of any other command.
  int other = 64;
  // Commands ("bootout", "print", or any other word) that never finish.
  std::vector<std::string> hang;
  bool operator==(const LaunchctlSettings&) const = default;
};

// The defaults when the file is missing; nothing with `error` set when malformed.
std::optional<LaunchctlSettings> loadLaunchctlSettings(const std::string& directory,
                                                       std::string* error);
bool saveLaunchctlSettings(const std::string& directory, const LaunchctlSettings& settings);

// The tool programs of this desktop run: the installed stand-in, else /bin/launchctl.
std::string launchctlLocation(const std::string& directory);

// The argument lists of the calls so far, oldest first (unreadable lines skipped).
std::vector<std::vector<std::string>> loadLaunchctlCalls(const std::string& directory);
// Appends one call under the calls' lock; answers the calls before it.
std::vector<std::vector<std::string>> appendLaunchctlCall(const std::string& directory,
                                                          const std::vector<std::string>& call);

// The exit status the stand-in gives `call`, given the calls before it; none when
// it hangs.
std::optional<int> launchctlAnswer(const LaunchctlSettings& settings,
                                   const std::vector<std::string>& call,
                                   const std::vector<std::vector<std::string>>& earlierCalls);

}  // namespace mervanto::simdesk
