// The running applications of a snapshot of the display.
#include "platform/linux/x11_workspace.h"

#include "platform/linux/x11_applications.h"

namespace mervanto::linuxdesk {

// Every call takes a fresh snapshot, so nothing is cached here; an unreachable display gives an
// empty list.
std::vector<RunningApplication> X11Workspace::runningApplications() {
  auto snapshot = windows_.snapshot();
  if (!snapshot) return {};
  return runningApplicationsOf(*snapshot, settings_);
}

std::optional<RunningApplication> X11Workspace::runningApplication(int32_t pid) {
  for (RunningApplication& app : runningApplications()) {
    // Moving is fine: the list belongs to this call alone.
    if (app.pid == pid) return std::move(app);
  }
  return std::nullopt;
}

}  // namespace mervanto::linuxdesk
