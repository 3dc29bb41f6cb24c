// The settings applications' classes and programs, and the owner rule.
#include "platform/linux/x11_settings_windows.h"

#include <algorithm>
#include <utility>

#include "platform/linux/running_program.h"

namespace mervanto::linuxdesk {

std::vector<SettingsApplication> desktopSettingsApplications() {
  // systemsettings5 is a link to systemsettings, which the process's link names.
  return {
      {"gnome-control-center", "Gnome-control-center", {"/usr/bin/gnome-control-center"}},
      {"systemsettings", "systemsettings", {"/usr/bin/systemsettings"}},
      {"xfce4-settings-manager", "Xfce4-settings-manager", {"/usr/bin/xfce4-settings-manager"}},
  };
}

SettingsWindowRule::SettingsWindowRule(std::vector<SettingsApplication> applications,
                                       Processes& processes)
    : applications_(std::move(applications)), processes_(&processes) {}

const SettingsApplication* SettingsWindowRule::applicationOfClass(
    const std::optional<std::string>& instanceName,
    const std::optional<std::string>& className) const {
  for (const SettingsApplication& application : applications_) {
    if (instanceName == application.instanceName && className == application.className) {
      return &application;
    }
  }
  return nullptr;
}

bool SettingsWindowRule::hasSettingsClass(const std::optional<std::string>& instanceName,
                                          const std::optional<std::string>& className) const {
  return applicationOfClass(instanceName, className) != nullptr;
}

bool SettingsWindowRule::isSettingsWindow(const X11Window& window) const {
  const SettingsApplication* application =
      applicationOfClass(window.instanceName, window.className);
  if (application == nullptr) return false;
  // A remote client's pid is another machine's, and what it names is a claim.
  if (!window.connectionPid || *window.connectionPid <= 0 || *window.connectionPid > INT32_MAX) {
    return false;
  }
  // The window's pid is what _NET_WM_PID names, else the connection's.
  if (window.pid != window.connectionPid) return false;
  std::optional<std::string> link =
      processes_->executablePath(static_cast<int32_t>(*window.connectionPid));
  if (!link) return false;
  std::string program = runningProgramPath(std::move(*link));
  return std::find(application->programs.begin(), application->programs.end(), program) !=
         application->programs.end();
}

}  // namespace mervanto::linuxdesk
