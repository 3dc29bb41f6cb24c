// Reads the call stage of one Microsoft Teams window: its participant tiles, who
// speaks, and the user's own video.
#pragma once

#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Parleyscope/meeting_reader.h"

namespace mervanto {

class TeamsReader : public MeetingReader {
 public:
  // Class of the frame drawn around a speaking participant.
  static constexpr std::string_view kSpeakingFrameClass = "vdi-frame-occlusion";
  // Class of a participant's video element.
  static constexpr std::string_view kVideoClass = "vdi-occlusion";
  // Class of the user's own video element.
  static constexpr std::string_view kSelfVideoClass = "vdi-dynamic-occlusion";
  // Class of the element that holds a tile's name label.
  static constexpr std::string_view kNameLabelClass = "lpcCommonWeb-hoverTarget";
  // Text in the description of the user's own tile.
  static constexpr std::string_view kSelfMarker = "Myself video";

  // Suffixes removed from names, tried in this order.
  static constexpr std::array<std::string_view, 5> kNameBadges = {
      ", hand raised", " (Guest)", " (External)", " External", " unfamiliar"};

  // Lower-case status words that follow a surname in a tile description but are
  // never given names.
  static constexpr std::array<std::string_view, 11> kSingleWordStatuses = {
      "muted",  "unmuted",         "organizer",   "presenter", "attendee",  "spotlighted",
      "pinned", "stummgeschaltet", "organisator", "referent",  "teilnehmer"};

  // The applications whose windows this reader reads.
  static const std::set<std::string>& bundleIdentifiers();

  // The reading of one window; nothing when the window holds no participant tile.
  std::optional<MeetingReading> read(const AXNode& root) override;

 private:
  // The outermost tiles and the outermost own-video elements of a window, in
  // document order.
  struct StageScan {
    std::vector<const AXNode*> tiles;
    std::vector<const AXNode*> selfVideos;
  };
  // What one pass over a tile's subtree finds: a speaking frame, and the first
  // element holding the name label.
  struct TileScan {
    bool speaking = false;
    const AXNode* label = nullptr;
  };

  void scanStage(const AXNode& node, bool inTile, bool inSelfVideo, StageScan& stage) const;
  static void scanTile(const AXNode& node, TileScan& scan);
  bool isTile(const AXNode& node) const;
  // The name of a remote tile whose first name-label element is `label` (if any).
  std::optional<std::string> nameOf(const AXNode& tile, const AXNode* label) const;
  // The name in a tile description: the part before its first comma, or
  // "Surname, Given names" when the description splits a name that way.
  static std::optional<std::string> nameFromTileLabel(std::string_view description);
  // Whether a cleaned name reads as one or two capitalised given names.
  static bool isGivenNames(std::string_view name);
};

}  // namespace mervanto
