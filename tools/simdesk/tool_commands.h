// The commands of the simdesk tool, run against one desktop directory. Kept apart
// from main so scenarios and tests run them in-process.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "platform/clock.h"

namespace mervanto::simdesk {

// Exit statuses of the tool.
inline constexpr int kToolOk = 0;
inline constexpr int kToolFailed = 1;
inline constexpr int kToolUsage = 2;

// The usage text printed for a malformed command line.
std::string toolUsage();

// Runs one command (its name first, then its arguments) on the desktop in
// `directory`. Changes are written atomically under the desktop lock. Output goes
// to `out`, messages to `err`. Answers the exit status. `clock` gives the time of a
// restart and paces a scenario.
int runToolCommand(const std::string& directory, const std::vector<std::string>& command,
                   const Clock& clock, std::ostream& out, std::ostream& err);

}  // namespace mervanto::simdesk
