// The meeting apps' raw values and the bundle identifiers of the applications read as each.
#include "Parleyscope/meeting_app.h"

namespace mervanto {

std::string_view rawValue(MeetingApp app) {
  switch (app) {
    case MeetingApp::meet:
      return "meet";
    case MeetingApp::teams:
      return "teams";
    case MeetingApp::zoom:
      return "zoom";
  }
  return "";
}

std::optional<MeetingApp> meetingAppFromRawValue(std::string_view raw) {
  for (MeetingApp app : kAllMeetingApps) {
    if (rawValue(app) == raw) return app;
  }
  return std::nullopt;
}

const std::set<std::string>& bundleIdentifiers(MeetingApp app) {
  // Chromium-family browsers, and the installed web app of the meeting site from two of them.
  static const std::set<std::string> meet = {
      "com.google.Chrome",
      "com.google.Chrome.beta",
      "com.google.Chrome.dev",
      "com.google.Chrome.canary",
      "org.chromium.Chromium",
      "com.microsoft.edgemac",
      "com.brave.Browser",
      "company.thebrowser.Browser",
      "company.thebrowser.dia",
      "com.vivaldi.Vivaldi",
      "net.imput.helium",
      "com.google.Chrome.app.kjgfgldnnfoeklkmfkjfagphfepbbdan",
      "company.thebrowser.dia.app.kjgfgldnnfoeklkmfkjfagphfepbbdan",
  };
  static const std::set<std::string> teams = {"com.microsoft.teams2"};
  static const std::set<std::string> zoom = {"us.zoom.xos"};
  switch (app) {
    case MeetingApp::meet:
      return meet;
    case MeetingApp::teams:
      return teams;
    case MeetingApp::zoom:
      return zoom;
  }
  return zoom;
}

std::optional<MeetingApp> meetingAppForBundleIdentifier(std::string_view bundleIdentifier) {
  for (MeetingApp app : kAllMeetingApps) {
    const std::set<std::string>& identifiers = bundleIdentifiers(app);
    if (identifiers.find(std::string(bundleIdentifier)) != identifiers.end()) return app;
  }
  return std::nullopt;
}

}  // namespace mervanto
