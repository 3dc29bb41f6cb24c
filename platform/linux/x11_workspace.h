// The running applications of the X display: the owners of its client windows.
#pragma once

#include <utility>

#include "platform/linux/x11_class_windows.h"
#include "platform/linux/x11_settings_windows.h"
#include "platform/workspace.h"

namespace mervanto::linuxdesk {

class X11Workspace : public Workspace {
 public:
  // The applications of the windows `windows` reads (which asks the server for each
  // window's connection pid, the owner); the settings application by `settings`.
  X11Workspace(X11ClassWindows& windows, SettingsWindowRule settings)
      : windows_(windows), settings_(std::move(settings)) {}

  // Window owners have no bundles.
  ProcessOwnership processOwnership() const override {
    return ProcessOwnership::nearestApplication;
  }

  // None when no display can be reached.
  std::vector<RunningApplication> runningApplications() override;
  std::optional<RunningApplication> runningApplication(int32_t pid) override;

 private:
  X11ClassWindows& windows_;
  SettingsWindowRule settings_;
};

}  // namespace mervanto::linuxdesk
