// Gathering the window owners of a snapshot into running applications.
#include "platform/linux/x11_applications.h"

#include <algorithm>

namespace mervanto::linuxdesk {

bool isSettingsWindow(const X11Window& window) {
  return std::any_of(std::begin(kSettingsWindowClasses), std::end(kSettingsWindowClasses),
                     [&](const SettingsWindowClass& settings) {
                       return window.instanceName == settings.instanceName &&
                              window.className == settings.className;
                     });
}

std::vector<RunningApplication> runningApplicationsOf(const X11WindowSnapshot& snapshot) {
  std::vector<RunningApplication> applications;
  for (auto it = snapshot.bottomToTop.rbegin(); it != snapshot.bottomToTop.rend(); ++it) {
    const X11Window& window = *it;
    if (!window.pid) continue;
    auto app = std::find_if(applications.begin(), applications.end(),
                            [&](const RunningApplication& a) { return a.pid == *window.pid; });
    if (app == applications.end()) {
      RunningApplication added;
      added.pid = static_cast<int32_t>(*window.pid);
      added.bundleIdentifier = window.instanceName;
      added.hidden = true;
      app = applications.insert(applications.end(), added);
    }
    if (isSettingsWindow(window)) app->bundleIdentifier = kSettingsBundleIdentifier;
    if (snapshot.activeWindow == window.id) app->active = true;
    if (!window.hidden) app->hidden = false;
  }
  return applications;
}

}  // namespace mervanto::linuxdesk
