// One poll of the settings window: finds the settings application's normal
// on-screen window, decides the frame to report and when to stop.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/processes.h"
#include "platform/window_server.h"
#include "platform/workspace.h"
#include "settings-monitor/settings_frame.h"

namespace mervanto {

// Polls without a window after which the monitor gives up (about 12 seconds).
inline constexpr int kSettingsMaxWaitingPolls = 60;
// On-screen only, without desktop elements.
inline constexpr uint32_t kSettingsWindowListOptions =
    kWindowListOptionOnScreenOnly | kWindowListExcludeDesktopElements;

struct SettingsServices {
  Workspace& workspace;
  WindowServer& windowServer;
  Processes& processes;
};

// What one poll asks of the process.
struct SettingsPollOutcome {
  // End the process with status 0 (nothing is written).
  bool exit = false;
  // The line to write, without its newline, when the frame changed.
  std::optional<std::string> line;
};

// The monitor's state between polls. Not thread-safe: polls run one after another.
class SettingsWindowMonitor {
 public:
  // Notes the parent process at construction, to tell later when it has gone.
  explicit SettingsWindowMonitor(SettingsServices services);

  SettingsPollOutcome poll();

  // The frame a poll reports, given the matching windows; exposed for tests.
  static SettingsFrame frameOf(const std::optional<RunningApplication>& settings,
                               const std::vector<WindowListEntry>& matching);

 private:
  SettingsServices services_;
  int32_t parentPID_ = 0;
  int attempts_ = 0;
  bool foundSettings_ = false;
  std::optional<SettingsFrame> previous_;
};

}  // namespace mervanto
