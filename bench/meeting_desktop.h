// The desktops the benchmarks measure: meeting windows of Chrome, Teams and Zoom whose
// accessibility trees have a chosen number of elements shaped like large video calls.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/simdesk/desktop_file.h"

namespace mervanto::bench {

// The size of the window the poll targets are stated for.
inline constexpr int kWindowElements = 10000;
inline constexpr int32_t kChromePid = 4100;
inline constexpr int32_t kTeamsPid = 4200;
inline constexpr int32_t kZoomPid = 4300;
inline constexpr char kChromeBundleIdentifier[] = "com.google.Chrome";
inline constexpr char kTeamsBundleIdentifier[] = "com.microsoft.teams2";
inline constexpr char kZoomBundleIdentifier[] = "us.zoom.xos";
// Every window's gallery shows this many participant tiles, the user's own first.
inline constexpr int kGalleryTiles = 49;
// The class of every participant tile's outermost group in the Meet page.
inline constexpr char kTileClass[] = "dkjMxf";

enum class MeetingWindow { meet, teams, zoom };

// A window tree of exactly `elements` nodes (at least one): the app's controls, a
// gallery of participant tiles, a participant list and chat messages, filled in
// that order as far as they fit. The same kind and count always give the same tree.
nlohmann::ordered_json meetingWindowTree(MeetingWindow kind, int elements);

// The number of nodes of a tree in the node JSON form.
int countNodes(const nlohmann::ordered_json& tree);

// A desktop whose only application is Chrome with one on-screen window holding the
// Meet tree of `elements`; accessibility calls cost no time.
simdesk::DesktopDescription meetingDesktop(int elements);

// A desktop with Chrome (Meet), Teams and Zoom, each with one on-screen window of
// `elements`; accessibility calls cost no time.
simdesk::DesktopDescription threeAppDesktop(int elements);

// Makes `directory` an empty desktop and saves `desktop` in it. Returns false when
// the files cannot be written.
bool writeDesktop(const std::string& directory, const simdesk::DesktopDescription& desktop);

}  // namespace mervanto::bench
