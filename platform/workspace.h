// The running applications of the user's session.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mervanto {

// What is known of one running application at the moment it was looked up.
struct RunningApplication {
  int32_t pid = 0;
  std::optional<std::string> bundleIdentifier;
  std::optional<std::string> bundlePath;
  std::optional<std::string> executablePath;
  // Seconds since 1970-01-01 00:00 UTC.
  std::optional<double> launchDate;
  bool hidden = false;
  bool active = false;
  bool terminated = false;
  bool operator==(const RunningApplication&) const = default;
};

// How the processes of an application are told from the process tree.
enum class ProcessOwnership {
  // An application owns the processes below it whose executables lie inside its
  // bundle (a browser's renderer inside the browser's bundle).
  enclosingBundle,
  // Applications have no bundles: a process belongs to its nearest ancestor, itself
  // included, that is an application.
  nearestApplication,
};

// The bundle identifier under which every platform lists the desktop's own settings
// application among the running applications.
inline constexpr char kSettingsBundleIdentifier[] = "com.apple.systempreferences";

class Workspace {
 public:
  virtual ~Workspace() = default;

  virtual ProcessOwnership processOwnership() const { return ProcessOwnership::enclosingBundle; }

  // The running applications in the order the system lists them.
  virtual std::vector<RunningApplication> runningApplications() = 0;

  // The running application with that process identifier, if there is one.
  virtual std::optional<RunningApplication> runningApplication(int32_t pid) = 0;
};

}  // namespace mervanto
