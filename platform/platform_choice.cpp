// Choosing the platform from the environment, for every program alike.
#include "platform/platform_choice.h"

#include <cstdlib>
#include <string>

#include "platform/files.h"

namespace mervanto {

std::optional<PlatformKind> platformNamed(const char* value) {
  if (value == nullptr) return PlatformKind::simulatedDesktop;
  std::string_view name(value);
  if (name.empty() || name == "simdesk") return PlatformKind::simulatedDesktop;
  if (name == "linux") return PlatformKind::linuxDesktop;
  return std::nullopt;
}

int runOnChosenPlatform(const PlatformEntries& entries) {
  std::optional<PlatformKind> kind = platformNamed(std::getenv(kPlatformEnvironmentVariable));
  if (!kind) {
    // The value itself is not repeated: it could hold a line feed.
    (void)writeAll(2, std::string(kPlatformEnvironmentVariable) +
                          " names no platform: use linux or simdesk\n");
    return 1;
  }
  return *kind == PlatformKind::linuxDesktop ? entries.linuxDesktop() : entries.simulatedDesktop();
}

int reportUnavailableOnLinux(std::string_view program, std::string_view service, int status) {
  (void)writeAll(
      2, std::string(program) + ": " + std::string(service) + " is not available on Linux yet\n");
  return status;
}

}  // namespace mervanto
