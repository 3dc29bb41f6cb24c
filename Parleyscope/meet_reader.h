// Reads one browser window that shows a web meeting: its participant tiles by their
// page class names, who speaks, and the user's own tile.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Parleyscope/meeting_reader.h"

namespace mervanto {

class MeetReader : public MeetingReader {
 public:
  // The host of the meeting web app; web areas of other hosts are not read.
  static constexpr std::string_view kMeetHost = "meet.google.com";

  // Suffixes the page appends to the user's own name, tried in this order.
  static constexpr std::array<std::string_view, 7> kSelfMarkers = {
      "(you)", "(du)", "(vous)", "(t\u00FA)", "(tu)", "(jij)", "(voc\u00EA)"};

  // The class lists the host can replace, by markers key.
  static constexpr std::string_view kTileKey = "meet.tile";
  static constexpr std::string_view kSelfTileKey = "meet.selfTile";
  static constexpr std::string_view kSpeakingKey = "meet.speaking";
  static constexpr std::string_view kNameKey = "meet.name";

  // The applications whose windows this reader reads.
  static const std::set<std::string>& bundleIdentifiers();

  // Whether the snapshot may skip this node: a web area of another site.
  static bool prunesNode(const AXNode& node);

  // Whether `url` may show the meeting web app. Answers true for anything that is not
  // an http or https URL (empty, internal and unparsable ones included), so that such
  // web areas are always read; false for an http(s) URL without a host or of another host.
  static bool isMeet(std::string_view url);

  MeetReader();

  // Replaces the four class lists from the markers; a missing key restores that
  // list's built-in default. Other keys are ignored; learned self names stay.
  void apply(const std::map<std::string, std::vector<std::string>>& markers);

  // The reading of one window; nothing when the window holds no tile.
  std::optional<MeetingReading> read(const AXNode& root) override;

  bool prune(const AXNode& node) const override { return prunesNode(node); }

  const std::vector<std::string>& tileClasses() const { return tileClasses_; }
  const std::vector<std::string>& selfTileClasses() const { return selfTileClasses_; }
  const std::vector<std::string>& speakingClasses() const { return speakingClasses_; }
  const std::vector<std::string>& nameClasses() const { return nameClasses_; }
  // Names read from the user's own tile; they mark the user in later readings too.
  const std::set<std::string>& selfNames() const { return selfNames_; }

 private:
  bool isSelf(const AXNode& tile) const;
  // The tile's participant name, without self marker; nothing when none is readable.
  std::optional<std::string> name(const AXNode& tile, bool ownTile) const;
  // The text of the tile's single static text; nothing when it has none or several.
  static std::optional<std::string> onlyStaticText(const AXNode& tile);
  // The first self marker, in list order, that `text` contains, ignoring case.
  std::optional<std::string_view> selfMarkerIn(std::string_view text) const;

  std::vector<std::string> tileClasses_;
  std::vector<std::string> selfTileClasses_;
  std::vector<std::string> speakingClasses_;
  std::vector<std::string> nameClasses_;
  std::set<std::string> selfNames_;
  // The self markers case-folded once, in list order.
  std::vector<std::string> foldedSelfMarkers_;
};

}  // namespace mervanto
