// Resolving the simulated desktop directory from the environment or the default.
#include "platform/simdesk/desktop_directory.h"

#include <unistd.h>

#include <cstdlib>

#include "platform/files.h"
#include "platform/simdesk/desktop_file.h"
#include "platform/user_directories.h"

namespace mervanto::simdesk {

// Picks the desktop directory: a non-empty environment variable is returned as it stands, and
// otherwise a private per-user directory is used, which is first filled with an empty desktop when
// it has no desktop file.
std::optional<std::string> defaultDesktopDirectory() {
  auto directory = privateUserDirectory(kDefaultDesktopName);
  if (!directory) return std::nullopt;
  // createEmptyDesktop overwrites files, so it runs only when the desktop file is absent.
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

std::optional<std::string> resolveDesktopDirectoryOrReport() {
  auto directory = resolveDesktopDirectory();
  if (!directory) {
    // The array's size includes the closing null, which the write leaves out.
    static const char message[] = "The simulated desktop directory is not safe to use\n";
    (void)!::write(2, message, sizeof message - 1);
  }
  return directory;
}

}  // namespace mervanto::simdesk
