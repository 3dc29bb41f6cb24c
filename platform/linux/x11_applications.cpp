// Gathering the window owners of a snapshot into running applications.
#include "platform/linux/x11_applications.h"

#include <algorithm>

namespace mervanto::linuxdesk {

// Walks the stack from the top window down, so the first window met for a pid is its frontmost one
// and fixes both the application's place in the result and its default identifier. Later windows
// of that pid only adjust the entry found by the linear search.
std::vector<RunningApplication> runningApplicationsOf(const X11WindowSnapshot& snapshot,
                                                      const SettingsWindowRule& settings) {
  std::vector<RunningApplication> applications;
  for (auto it = snapshot.bottomToTop.rbegin(); it != snapshot.bottomToTop.rend(); ++it) {
    const X11Window& window = *it;
    if (!window.connectionPid) continue;
    auto owner = static_cast<int32_t>(*window.connectionPid);
    auto app = std::find_if(applications.begin(), applications.end(),
                            [&](const RunningApplication& a) { return a.pid == owner; });
    if (app == applications.end()) {
      RunningApplication added;
      added.pid = owner;
      added.bundleIdentifier = window.instanceName;
      // Starts true so that one window that is not minimised is enough to clear it below.
      added.hidden = true;
      app = applications.insert(applications.end(), added);
    }
    if (settings.isSettingsWindow(window)) app->bundleIdentifier = kSettingsBundleIdentifier;
    if (snapshot.activeWindow == window.id) app->active = true;
    if (!window.hidden) app->hidden = false;
  }
  return applications;
}

}  // namespace mervanto::linuxdesk
