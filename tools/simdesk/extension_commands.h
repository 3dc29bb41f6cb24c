// The simdesk tool's system-extension commands: the extension state the camera
// helper's requests meet, and the launchctl stand-in with its answers.
#pragma once

#include <iosfwd>
#include <string>

#include "tools/simdesk/command_words.h"

namespace mervanto::simdesk {

// The command names handled here.
bool isExtensionCommand(const std::string& name);

// Runs the command `name` with the words after it. `simdeskExecutable` is the
// tool's own file: the stand-in is looked for beside it. Throws UsageError and
// CommandError like every command.
void runExtensionCommand(const std::string& directory, const std::string& name, Words& words,
                         const std::string& simdeskExecutable, std::ostream& out);

// The stand-in's file name beside the simdesk executable.
inline constexpr char kLaunchctlStandinName[] = "launchctl-standin";

}  // namespace mervanto::simdesk
