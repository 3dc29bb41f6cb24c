// The running applications of the X display: the owners of its client windows.
#pragma once

#include "platform/linux/x11_display.h"
#include "platform/workspace.h"

namespace mervanto::linuxdesk {

class X11Workspace : public Workspace {
 public:
  explicit X11Workspace(X11Display& display) : display_(display) {}

  // None when no display can be reached.
  std::vector<RunningApplication> runningApplications() override;
  std::optional<RunningApplication> runningApplication(int32_t pid) override;

 private:
  X11Display& display_;
};

}  // namespace mervanto::linuxdesk
