// The meeting applications the monitor reads, and how running applications map to them.
#pragma once

#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace mervanto {

enum class MeetingApp { meet, teams, zoom };

inline constexpr std::array<MeetingApp, 3> kAllMeetingApps = {MeetingApp::meet, MeetingApp::teams,
                                                              MeetingApp::zoom};

using MeetingAppSet = std::set<MeetingApp>;

// "meet", "teams" or "zoom".
std::string_view rawValue(MeetingApp app);
std::optional<MeetingApp> meetingAppFromRawValue(std::string_view raw);

// The bundle identifiers of the applications read as `app`.
const std::set<std::string>& bundleIdentifiers(MeetingApp app);

// The app whose bundle identifiers contain `bundleIdentifier`, tested in the order
// meet, teams, zoom.
std::optional<MeetingApp> meetingAppForBundleIdentifier(std::string_view bundleIdentifier);

}  // namespace mervanto
