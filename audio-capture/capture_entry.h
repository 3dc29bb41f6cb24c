// The Soundsiphon program: its command line, permission checks, exit codes and,
// in capture mode, the signal and standard-input handling around a capture.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "audio-capture/soundsiphon.h"
#include "platform/audio_hardware.h"
#include "platform/clock.h"
#include "platform/operating_system.h"
#include "platform/permission_preflight.h"

namespace mervanto {

inline constexpr int32_t exitDenied = 1;
inline constexpr int32_t exitUnsupported = 2;
inline constexpr int32_t exitPermissionLost = 3;
inline constexpr double probeTimeoutSeconds = 90.0;
// Microseconds between probe polls.
inline constexpr uint32_t probePollInterval = 500000;

inline constexpr char kPermissionMissingMessage[] = "System Audio Recording permission missing\n";
inline constexpr char kSignalsQueueLabel[] = "com.mervanto.desktop.system-audio-signals";
// System audio capture needs this version or later.
inline constexpr OperatingSystemVersion kMinimumSystemVersion{14, 2, 0};

struct SoundsiphonServices {
  AudioHardware& audio;
  const OperatingSystem& system;
  // Absent when the preflight could not be loaded.
  OptionalPermissionPreflight preflight;
  // Paces the probe.
  const Clock& clock;
};

// The mode of an argument list (without the program name), or nothing when the
// whole list is not one of the four.
std::optional<Mode> parseMode(const std::vector<std::string>& arguments);

// Runs the program and answers its exit status. Capture mode never returns: it
// ends the process from a handler (0) or on a failed write of records (1).
// Records go to `outputFd`, messages to `errorFd`, and capture mode reads and
// discards `inputFd`.
int runSoundsiphon(const std::vector<std::string>& arguments, const SoundsiphonServices& services,
                   int inputFd = 0, int outputFd = 1, int errorFd = 2);

}  // namespace mervanto
