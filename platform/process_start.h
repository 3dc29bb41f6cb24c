// When a process started, as the kernel counts it: clock ticks since boot, which
// together with the pid tells one process from a later one that reuses its pid.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace mervanto {

// The start time of process `pid` in clock ticks since boot (the 22nd field of
// <procRoot>/<pid>/stat); nothing when the process does not exist.
std::optional<uint64_t> processStartTicks(const std::string& procRoot, int32_t pid);

// Now, in the same clock ticks since boot as processStartTicks.
uint64_t bootClockTicks();

}  // namespace mervanto
