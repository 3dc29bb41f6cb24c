// ZoomReader: reads the participant tiles of one Zoom meeting window, in any of the
// client's interface languages, into a reading.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Parleyscope/meeting_reader.h"

namespace mervanto {

class ZoomReader : public MeetingReader {
 public:
  // A stage tile is at least this many times larger than any other tile.
  static constexpr double kStageAreaRatio = 2.0;

  static const std::set<std::string>& bundleIdentifiers();

  // The account's name in the label of the element that names the signed-in account
  // ("Zoom, <name>, <plan>, <status>"); nothing when the label is not such a label.
  static std::optional<std::string> accountName(std::string_view label);

  // Learns the signed-in account from the roots of all Zoom windows of one poll,
  // forgetting the names learned as the user's when the account changes.
  void learnAccountName(const std::vector<const AXNode*>& roots);

  std::optional<MeetingReading> read(const AXNode& root) override;

  // Only tab groups, the tiles, need their sizes: the stage tile is found by area.
  bool sized(const AXNode& node) const override;

  void learnFromWindows(const std::vector<const AXNode*>& roots) override {
    learnAccountName(roots);
  }

 private:
  struct Tile {
    std::string name;
    bool active = false;
    bool isSelf = false;
    std::optional<double> area;
  };

  // A name with its role brackets removed, and whether they marked the user.
  struct StrippedName {
    std::string name;
    bool isSelf = false;
  };

  void collectTiles(const AXNode& node, std::vector<Tile>& tiles, bool& unreadable) const;
  static std::optional<Tile> parse(std::string_view label);
  static StrippedName stripRoles(std::string name, std::optional<std::string_view> selfMarker);
  bool isUser(const std::string& name) const;
  static const Tile* stage(const std::vector<Tile>& tiles);

  std::optional<std::string> accountLabel_;
  // The account name of accountLabel_, kept so that tiles are not matched against a
  // label that has to be parsed again for each of them.
  std::optional<std::string> accountLabelName_;
  std::set<std::string> selfNames_;
};

}  // namespace mervanto
