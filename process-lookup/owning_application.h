// Names a process by the application a user would recognise: its own bundle
// identifier, or that of the application whose bundle holds its executable.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/processes.h"
#include "platform/workspace.h"

namespace mervanto {

// At most this many ancestors are adopted.
inline constexpr int kOwnerLookupMaxSteps = 8;

// The bundle identifier of the running application with `pid`, replaced by the
// identifier of each parent application whose bundle contains the executable of
// the process below it, climbing at most kOwnerLookupMaxSteps parents and stopping
// at launchd or at the first parent that does not qualify. Absent when neither the
// process nor any adopted ancestor has an identifier.
//
// Where the workspace's applications have no bundles (nearestApplication), the
// identifier of the first application on the same walk instead: the process's own,
// else that of the nearest ancestor that is one, climbing through processes that
// are none, with the same limit and the same stops (launchd, an unreadable task
// info or executable).
std::optional<std::string> owningAppBundleIdentifier(int32_t pid, Workspace& workspace,
                                                     Processes& processes);

// The bytes up to the first NUL, as UTF-8 with each invalid sequence replaced by
// U+FFFD.
std::string decodeProcessPath(std::string_view bytes);

}  // namespace mervanto
