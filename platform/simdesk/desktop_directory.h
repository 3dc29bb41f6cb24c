// Where the simulated desktop of this user's programs lives.
#pragma once

#include <optional>
#include <string>

namespace mervanto::simdesk {

inline constexpr char kDesktopEnvironmentVariable[] = "MERVANTO_SIMDESK";
inline constexpr char kDefaultDesktopName[] = "mervanto-simdesk";

// The private per-user default desktop (see privateUserDirectory), made an empty
// desktop with every permission granted when it has no desktop file yet. Answers
// nothing when the directory is not safe to use.
std::optional<std::string> defaultDesktopDirectory();

// MERVANTO_SIMDESK when it is set and not empty (used as given, even when it does
// not exist yet: a missing desktop is an empty one), otherwise the default.
std::optional<std::string> resolveDesktopDirectory();

// The same for a program's start: when there is no safe directory, says so on
// standard error before answering nothing.
std::optional<std::string> resolveDesktopDirectoryOrReport();

}  // namespace mervanto::simdesk
