// Tests of the meeting apps' raw values and bundle identifier lookup.
#include "Parleyscope/meeting_app.h"

#include <gtest/gtest.h>

namespace mervanto {
namespace {

TEST(MeetingAppRawValue, RoundTripsAndRejectsOtherStrings) {
  EXPECT_EQ(rawValue(MeetingApp::meet), "meet");
  EXPECT_EQ(rawValue(MeetingApp::teams), "teams");
  EXPECT_EQ(rawValue(MeetingApp::zoom), "zoom");
  for (MeetingApp app : kAllMeetingApps)
    EXPECT_EQ(meetingAppFromRawValue(rawValue(app)), app);
  for (const char* raw : {"", "Meet", "ZOOM", " zoom", "teams ", "skype"}) {
    EXPECT_EQ(meetingAppFromRawValue(raw), std::nullopt) << raw;
  }
}

TEST(MeetingAppAllCases, AreInTheOrderMeetTeamsZoom) {
  EXPECT_EQ(kAllMeetingApps,
            (std::array<MeetingApp, 3>{MeetingApp::meet, MeetingApp::teams, MeetingApp::zoom}));
}

TEST(MeetingAppForBundleIdentifier, MapsByExactMembership) {
  struct Case {
    const char* bundleIdentifier;
    std::optional<MeetingApp> expected;
  };
  const Case cases[] = {
      {"com.google.Chrome", MeetingApp::meet},
      {"com.google.Chrome.canary", MeetingApp::meet},
      {"com.microsoft.edgemac", MeetingApp::meet},
      {"company.thebrowser.dia", MeetingApp::meet},
      {"net.imput.helium", MeetingApp::meet},
      {"com.google.Chrome.app.kjgfgldnnfoeklkmfkjfagphfepbbdan", MeetingApp::meet},
      {"company.thebrowser.dia.app.kjgfgldnnfoeklkmfkjfagphfepbbdan", MeetingApp::meet},
      {"com.microsoft.teams2", MeetingApp::teams},
      {"us.zoom.xos", MeetingApp::zoom},
      {"com.apple.Safari", std::nullopt},
      {"com.microsoft.teams", std::nullopt},
      {"com.google.chrome", std::nullopt},
      {"com.google.Chrome.app.other", std::nullopt},
      {"us.zoom.xos ", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(meetingAppForBundleIdentifier(c.bundleIdentifier), c.expected) << c.bundleIdentifier;
  }
}

TEST(MeetingAppBundleIdentifiers, HaveTheKnownSizesAndNoOverlap) {
  EXPECT_EQ(bundleIdentifiers(MeetingApp::meet).size(), 13u);
  EXPECT_EQ(bundleIdentifiers(MeetingApp::teams), (std::set<std::string>{"com.microsoft.teams2"}));
  EXPECT_EQ(bundleIdentifiers(MeetingApp::zoom), (std::set<std::string>{"us.zoom.xos"}));
  for (MeetingApp app : kAllMeetingApps) {
    for (const std::string& id : bundleIdentifiers(app)) {
      EXPECT_EQ(meetingAppForBundleIdentifier(id), app) << id;
    }
  }
}

}  // namespace
}  // namespace mervanto
