// The program a process runs, as its /proc/<pid>/exe link names it.
#pragma once

#include <string>

namespace mervanto::linuxdesk {

// `link` without the " (deleted)" the kernel appends when the program was replaced
// (as by an upgrade) while the process runs: the path it was started from.
std::string runningProgramPath(std::string link);

}  // namespace mervanto::linuxdesk
