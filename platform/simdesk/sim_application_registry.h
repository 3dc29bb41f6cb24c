// The application registry of the simulated desktop: which installed bundle each
// bundle identifier names, in applications.json.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "platform/application_registry.h"

namespace mervanto::simdesk {

inline constexpr char kApplicationsFile[] = "applications.json";

// The contents of applications.json: bundle identifier to the bundle's absolute path.
struct RegisteredApplications {
  std::map<std::string, std::string> bundles;
  bool operator==(const RegisteredApplications&) const = default;
};

// Nothing when `text` is not a valid registry (not an object, a path that is not an
// absolute one, an empty identifier).
std::optional<RegisteredApplications> parseRegisteredApplications(const std::string& text);
std::string serializeRegisteredApplications(const RegisteredApplications& applications);

// The registry of the desktop in `directory`: empty when the file is missing; nothing,
// with `error` set, when it is malformed.
std::optional<RegisteredApplications> loadRegisteredApplications(const std::string& directory,
                                                                 std::string* error);
// Replaces the file atomically; false when it cannot be written.
bool saveRegisteredApplications(const std::string& directory,
                                const RegisteredApplications& applications);

class SimApplicationRegistry : public ApplicationRegistry {
 public:
  // Reads `<desktopDirectory>/applications.json` at each call, so a change applies at
  // once; a missing or malformed file registers nothing.
  explicit SimApplicationRegistry(std::string desktopDirectory)
      : directory_(std::move(desktopDirectory)) {}

  // The registered bundle of that identifier, its path resolved (realpath), read
  // from its information file; nothing when none is registered, the path does not
  // resolve, the bundle cannot be read or its information file gives another
  // identifier.
  std::optional<BundleInfo> applicationBundle(const std::string& bundleIdentifier) override;

 private:
  std::string directory_;
};

}  // namespace mervanto::simdesk
