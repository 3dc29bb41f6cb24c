// The desktop the benchmarks measure: one Chrome application with one visible
// window whose accessibility tree has a chosen number of elements shaped like a
// large video call page.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/simdesk/desktop_file.h"

namespace mervanto::bench {

// The size of the window the poll targets are stated for.
inline constexpr int kWindowElements = 10000;
inline constexpr int32_t kChromePid = 4100;
inline constexpr char kChromeBundleIdentifier[] = "com.google.Chrome";
// The class of every participant tile's outermost group.
inline constexpr char kTileClass[] = "participant-tile";

// A window tree of exactly `elements` nodes (at least one): browser controls, a
// gallery of participant tiles, a participant list and chat messages, filled in
// that order as far as they fit. The same count always gives the same tree.
nlohmann::ordered_json meetingWindowTree(int elements);

// The number of nodes of a tree in the node JSON form.
int countNodes(const nlohmann::ordered_json& tree);

// A desktop whose only application is Chrome with one on-screen window holding
// meetingWindowTree(elements); accessibility calls cost no time.
simdesk::DesktopDescription meetingDesktop(int elements);

// Makes `directory` an empty desktop and saves meetingDesktop(elements) in it.
// Returns false when the files cannot be written.
bool writeMeetingDesktop(const std::string& directory, int elements);

}  // namespace mervanto::bench
