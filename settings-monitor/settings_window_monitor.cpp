// Polling the window list for the settings window.
#include "settings-monitor/settings_window_monitor.h"

#include <algorithm>

namespace mervanto {

SettingsWindowMonitor::SettingsWindowMonitor(SettingsServices services)
    : services_(services), parentPID_(services.processes.parentProcessIdentifier()) {}

SettingsFrame SettingsWindowMonitor::frameOf(const std::optional<RunningApplication>& settings,
                                             const std::vector<WindowListEntry>& matching) {
  if (settings && settings->active && matching.size() == 1 && matching.front().bounds) {
    const Rect& bounds = *matching.front().bounds;
    return SettingsFrame{true, bounds.x, bounds.y, bounds.width, bounds.height};
  }
  return SettingsFrame{};
}

SettingsPollOutcome SettingsWindowMonitor::poll() {
  // Re-parented: the parent that started us has gone.
  if (services_.processes.parentProcessIdentifier() != parentPID_) return {true, std::nullopt};
  ++attempts_;

  std::optional<RunningApplication> settings;
  for (RunningApplication& app : services_.workspace.runningApplications()) {
    if (app.bundleIdentifier == kSettingsBundleIdentifier) {
      settings = std::move(app);
      break;
    }
  }
  auto windows = services_.windowServer.copyWindowList(kSettingsWindowListOptions)
                     .value_or(std::vector<WindowListEntry>{});

  std::vector<WindowListEntry> matching;
  for (const WindowListEntry& window : windows) {
    bool normalLayer = window.layer && *window.layer == 0;
    bool owned = settings
                     ? window.ownerPid && static_cast<int32_t>(*window.ownerPid) == settings->pid
                     : !window.ownerPid;
    if (normalLayer && owned) matching.push_back(window);
  }

  if (!matching.empty()) {
    foundSettings_ = true;
  } else if (foundSettings_ || attempts_ > kSettingsMaxWaitingPolls) {
    return {true, std::nullopt};
  }

  SettingsFrame frame = frameOf(settings, matching);
  if (previous_ && *previous_ == frame) return {};
  auto line = encodeSettingsFrame(frame);
  if (!line) return {};
  previous_ = frame;
  return {false, std::move(line)};
}

}  // namespace mervanto
