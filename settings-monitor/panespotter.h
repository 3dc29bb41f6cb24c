// The Panespotter process: a poll at once and every 0.2 seconds until it ends itself.
#pragma once

#include "settings-monitor/settings_window_monitor.h"

namespace mervanto {

inline constexpr double kSettingsPollInterval = 0.2;

// Polls and writes changed frames on `output` until a poll ends the process with
// status 0; never returns.
[[noreturn]] void runPanespotter(SettingsServices services, int output = 1);

}  // namespace mervanto
