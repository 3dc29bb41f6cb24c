// Resolving the simulated desktop directory from the environment or the default.
#include "platform/simdesk/desktop_directory.h"

#include <cstdlib>

#include "platform/files.h"
#include "platform/simdesk/desktop_file.h"
#include "platform/user_directories.h"

namespace mervanto::simdesk {

std::optional<std::string> defaultDesktopDirectory() {
  auto directory = privateUserDirectory(kDefaultDesktopName);
  if (!directory) return std::nullopt;
  if (!fileStamp(joinPath(*directory, kDesktopFile)).exists && !createEmptyDesktop(*directory)) {
    return std::nullopt;
  }
  return directory;
}

std::optional<std::string> resolveDesktopDirectory() {
  const char* value = std::getenv(kDesktopEnvironmentVariable);
  if (value != nullptr && *value != '\0') return std::string(value);
  return defaultDesktopDirectory();
}

}  // namespace mervanto::simdesk
