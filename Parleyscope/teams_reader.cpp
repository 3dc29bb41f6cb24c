// Reads a Microsoft Teams call stage: tiles by their classes and descriptions, names
// from their labels or descriptions, speaking frames and the user's own video.
#include "Parleyscope/teams_reader.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <memory>

#include "Parleyscope/case_insensitive.h"
#include "Parleyscope/meeting_app.h"
#include "Parleyscope/participant_name.h"
#include "Parleyscope/unicode_trim.h"

namespace mervanto {
namespace {

constexpr std::string_view kMenuItemRole = "AXMenuItem";
constexpr std::string_view kHasContextMenu = "Has context menu";
constexpr std::string_view kContextMenuAvailable = "Context menu is available";

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// Removes the name badges from the end of `text`, in passes over the badge list until
// a pass removes nothing, so that badges stacked in any order all go.
std::string stripBadges(std::string_view text) {
  bool removed = true;
  while (removed) {
    removed = false;
    for (std::string_view badge : TeamsReader::kNameBadges) {
      std::optional<size_t> start = suffixStartIgnoringCase(text, badge);
      if (start && *start < text.size()) {
        text = text.substr(0, *start);
        removed = true;
      }
    }
  }
  return std::string(text);
}

// A character whose cluster property is "other" forms a cluster of its own unless the
// character after it extends it.
bool standsAlone(UChar32 c) {
  return u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK) == U_GCB_OTHER;
}

bool extendsPrevious(UChar32 c) {
  const auto kind = u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK);
  return kind == U_GCB_EXTEND || kind == U_GCB_ZWJ || kind == U_GCB_SPACING_MARK;
}

// Whether the first user-perceived character of `word` is upper case. A character of
// one scalar answers by its Uppercase property; one of several scalars when
// upper-casing leaves it unchanged and lower-casing changes it.
bool startsWithUpperCase(std::string_view word) {
  if (word.empty()) return false;
  const auto* bytes = reinterpret_cast<const uint8_t*>(word.data());
  const auto length = static_cast<int32_t>(word.size());
  // Most names begin with a letter that stands alone, which the cluster properties
  // tell without a cluster iterator; every other start is left to the iterator.
  int32_t at = 0;
  UChar32 first = 0;
  U8_NEXT(bytes, at, length, first);
  bool alone = first >= 0 && standsAlone(first);
  if (alone && at < length) {
    UChar32 second = 0;
    U8_NEXT(bytes, at, length, second);
    alone = second >= 0 && !extendsPrevious(second);
  }
  if (alone) return u_isUUppercase(first);

  const icu::UnicodeString text = icu::UnicodeString::fromUTF8(
      icu::StringPiece(word.data(), static_cast<int32_t>(word.size())));
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> clusters(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status) || !clusters) return false;
  clusters->setText(text);
  const int32_t end = clusters->following(0);
  if (end == icu::BreakIterator::DONE || end <= 0) return false;
  if (text.countChar32(0, end) == 1) return u_isUUppercase(text.char32At(0));

  const icu::UnicodeString cluster = text.tempSubString(0, end);
  icu::UnicodeString upper = cluster;
  icu::UnicodeString lower = cluster;
  upper.toUpper(icu::Locale::getRoot());
  lower.toLower(icu::Locale::getRoot());
  return upper == cluster && lower != cluster;
}

void appendUnlessPresent(std::vector<std::string>& names, const std::string& name) {
  if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
}

}  // namespace

const std::set<std::string>& TeamsReader::bundleIdentifiers() {
  return mervanto::bundleIdentifiers(MeetingApp::teams);
}

std::optional<MeetingReading> TeamsReader::read(const AXNode& root) {
  StageScan stage;
  scanStage(root, false, false, stage);
  if (stage.tiles.empty()) return std::nullopt;

  MeetingReading reading;
  reading.app = std::string(rawValue(MeetingApp::teams));
  reading.participants = static_cast<int>(stage.tiles.size());

  if (!stage.selfVideos.empty()) {
    reading.selfSeen = true;
    reading.selfSpeaking =
        std::any_of(stage.selfVideos.begin(), stage.selfVideos.end(), [](const AXNode* video) {
          return video->first([](const AXNode& node) {
            return node.hasClass(kSpeakingFrameClass);
          }) != nullptr;
        });
  }

  for (const AXNode* tile : stage.tiles) {
    TileScan scan;
    scanTile(*tile, scan);
    if (tile->hasClass(kSelfVideoClass) || contains(tile->description, kSelfMarker)) {
      reading.selfSeen = true;
      if (scan.speaking) reading.selfSpeaking = true;
      continue;
    }
    std::optional<std::string> name = nameOf(*tile, scan.label);
    if (!name) {
      ++reading.unnamed;
      reading.truncated = true;
      continue;
    }
    appendUnlessPresent(reading.remotes, *name);
    if (scan.speaking) appendUnlessPresent(reading.speakers, *name);
  }
  return reading;
}

void TeamsReader::scanStage(const AXNode& node, bool inTile, bool inSelfVideo,
                            StageScan& stage) const {
  if (!inTile && isTile(node)) {
    stage.tiles.push_back(&node);
    inTile = true;
  }
  if (!inSelfVideo && node.hasClass(kSelfVideoClass)) {
    stage.selfVideos.push_back(&node);
    inSelfVideo = true;
  }
  // Below an outermost tile and an outermost own video there is nothing more to find.
  if (inTile && inSelfVideo) return;
  for (const AXNode& child : node.children)
    scanStage(child, inTile, inSelfVideo, stage);
}

void TeamsReader::scanTile(const AXNode& node, TileScan& scan) {
  for (const std::string& name : node.classes) {
    if (name == kSpeakingFrameClass) {
      scan.speaking = true;
    } else if (!scan.label && name == kNameLabelClass) {
      scan.label = &node;
    }
  }
  for (const AXNode& child : node.children) {
    if (scan.speaking && scan.label) return;
    scanTile(child, scan);
  }
}

bool TeamsReader::isTile(const AXNode& node) const {
  if (node.role != kMenuItemRole) return false;
  // The answer does not depend on the order of the tests; the subtree search, the
  // only costly one, goes last.
  if (node.hasClass(kSelfVideoClass) || contains(node.description, kHasContextMenu) ||
      contains(node.description, kContextMenuAvailable))
    return true;
  return node.first([](const AXNode& inner) { return inner.hasClass(kVideoClass); }) != nullptr;
}

std::optional<std::string> TeamsReader::nameOf(const AXNode& tile, const AXNode* label) const {
  std::optional<std::string> text;
  if (label) text = label->firstStaticText();
  if (!text) text = tile.firstStaticText();
  if (text) {
    // A readable label is final: its badges go, and what is left is the name or nothing.
    if (std::optional<std::string> cleaned = participantName(*text))
      return participantName(stripBadges(*cleaned));
  }
  return nameFromTileLabel(tile.description);
}

std::optional<std::string> TeamsReader::nameFromTileLabel(std::string_view description) {
  std::string_view text = description;
  if (size_t at = text.find(kHasContextMenu); at != std::string_view::npos)
    text = text.substr(0, at);
  if (size_t at = text.find(kContextMenuAvailable); at != std::string_view::npos)
    text = text.substr(0, at);

  // Only the first two comma-separated pieces matter: the name, and possibly the
  // given names when the description shows "Surname, Given names".
  const size_t firstComma = text.find(',');
  const std::string_view first = trimHorizontalWhitespace(text.substr(0, firstComma));
  if (first.empty()) return std::nullopt;

  std::string name(first);
  if (firstComma != std::string_view::npos && first.find(' ') == std::string_view::npos) {
    const std::string_view rest = text.substr(firstComma + 1);
    const std::string_view secondPiece = trimHorizontalWhitespace(rest.substr(0, rest.find(',')));
    std::optional<std::string> second = participantName(stripBadges(secondPiece));
    if (second && isGivenNames(*second)) {
      name += ", ";
      name += *second;
    }
  }
  return participantName(stripBadges(name));
}

bool TeamsReader::isGivenNames(std::string_view name) {
  int words = 0;
  size_t at = 0;
  while (at < name.size()) {
    const size_t space = name.find(' ', at);
    const size_t end = space == std::string_view::npos ? name.size() : space;
    if (end > at) {
      if (++words > 2 || !startsWithUpperCase(name.substr(at, end - at))) return false;
    }
    at = end + 1;
  }
  if (words == 0) return false;
  const std::string lower = toLowerCase(name);
  return std::find(kSingleWordStatuses.begin(), kSingleWordStatuses.end(), lower) ==
         kSingleWordStatuses.end();
}

}  // namespace mervanto
