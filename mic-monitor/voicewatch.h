// The Voicewatch process: a report at start and every second until input ends.
#pragma once

#include "mic-monitor/mic_activity.h"

namespace mervanto {

// Seconds between reports.
inline constexpr double kMicReportInterval = 1.0;

// Reports on `output` until `input` ends, then ends the process with status 0;
// never returns.
[[noreturn]] void runVoicewatch(const MicServices& services, int input = 0, int output = 1);

}  // namespace mervanto
