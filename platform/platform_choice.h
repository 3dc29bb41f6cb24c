// Which implementation of the platform services a program runs on: the simulated
// desktop or the real Linux desktop, chosen by MERVANTO_PLATFORM in this one place.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

namespace mervanto {

inline constexpr char kPlatformEnvironmentVariable[] = "MERVANTO_PLATFORM";

enum class PlatformKind { simulatedDesktop, linuxDesktop };

// The platform a value of MERVANTO_PLATFORM names: the simulated desktop when it is
// unset (null) or empty or "simdesk", the Linux desktop for "linux", none otherwise.
std::optional<PlatformKind> platformNamed(const char* value);

// How a program starts on each platform; each answers the program's exit status.
struct PlatformEntries {
  std::function<int()> simulatedDesktop;
  std::function<int()> linuxDesktop;
};

// Runs the entry of the platform that MERVANTO_PLATFORM names and answers its exit
// status. For any other value runs nothing, writes one line to standard error and
// answers 1.
int runOnChosenPlatform(const PlatformEntries& entries);

// The entry of a program whose service has no Linux implementation yet: says so in
// one line on standard error ("<program>: <service> is not available on Linux yet")
// and answers `status`, the status by which the program's protocol reports that
// failure.
int reportUnavailableOnLinux(std::string_view program, std::string_view service, int status);

}  // namespace mervanto
