// Placing a pid that a process reported from inside a pid namespace (a Flatpak
// sandbox runs in one) in the namespace of this machine's /proc.
#pragma once

#include <cstdint>
#include <string>

namespace mervanto::linuxdesk {

// The pid, in the namespace of `procRoot`, of the process that `reportedPid` names in
// the pid namespace of the process `witnessPid` (a pid of `procRoot`'s namespace, as
// the kernel reported it: the process that connected). `reportedPid` itself when the
// witness lives in `procRoot`'s namespace or cannot be read; the witness when no
// process of its namespace is known there by `reportedPid` (the sandbox's pid cannot
// be placed, and the witness at least runs in the same sandbox).
int32_t pidOutsideNamespace(int32_t reportedPid, int32_t witnessPid,
                            const std::string& procRoot = "/proc");

}  // namespace mervanto::linuxdesk
