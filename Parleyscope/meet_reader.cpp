// Reads the participant tiles of a web meeting window, and keeps other sites out of
// its snapshot.
#include "Parleyscope/meet_reader.h"

#include <algorithm>

#include "Parleyscope/case_insensitive.h"
#include "Parleyscope/meeting_app.h"
#include "Parleyscope/participant_name.h"

namespace mervanto {
namespace {

const std::vector<std::string>& defaultTileClasses() {
  static const std::vector<std::string> classes = {"dkjMxf"};
  return classes;
}

const std::vector<std::string>& defaultSelfTileClasses() {
  static const std::vector<std::string> classes = {"aGWPv"};
  return classes;
}

const std::vector<std::string>& defaultSpeakingClasses() {
  static const std::vector<std::string> classes = {"kssMZb"};
  return classes;
}

const std::vector<std::string>& defaultNameClasses() {
  static const std::vector<std::string> classes = {"zWGUib", "XEazBc"};
  return classes;
}

// Called for every node of the window, so it compares the lists directly; most nodes
// have no class at all.
bool contains(const std::vector<std::string>& classes, const std::string& name) {
  return std::find(classes.begin(), classes.end(), name) != classes.end();
}

bool hasAnyClass(const AXNode& node, const std::vector<std::string>& classes) {
  for (const std::string& name : node.classes) {
    if (contains(classes, name)) return true;
  }
  return false;
}

bool isAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char asciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether ASCII `text` contains the folded ASCII `part`, without making a folded copy.
bool asciiContainsFolded(std::string_view text, std::string_view part) {
  return std::search(text.begin(), text.end(), part.begin(), part.end(),
                     [](char a, char b) { return asciiLower(a) == b; }) != text.end();
}

bool isStaticText(const AXNode& node) {
  return node.role == "AXStaticText";
}

void appendOnce(std::vector<std::string>& list, const std::string& name) {
  if (std::find(list.begin(), list.end(), name) == list.end()) list.push_back(name);
}

// The parts of a URL that decide whether it is the meeting site.
struct UrlParts {
  std::optional<std::string_view> scheme;
  std::optional<std::string_view> host;
};

bool isAlpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

bool isHexDigit(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The characters a URI may hold: unreserved, reserved and the percent sign.
bool isUriCharacter(char c) {
  if (isAlpha(c) || isDigit(c)) return true;
  return std::string_view("-._~:/?#[]@!$&'()*+,;=%").find(c) != std::string_view::npos;
}

// A scheme is a letter followed by letters, digits, "+", "-" and ".", ended by ":".
std::optional<std::string_view> schemeOf(std::string_view url) {
  size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0 || !isAlpha(url[0])) return std::nullopt;
  for (size_t i = 1; i < colon; ++i) {
    char c = url[i];
    if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  return url.substr(0, colon);
}

// Splits `url` into its scheme and host. Nothing when the text is not a URL: empty, a
// character that no URI holds (spaces, controls, non-ASCII, quotes), a "%" without two
// hex digits, or an authority whose bracketed host is unclosed or whose port is not
// digits. A URL without scheme, or whose authority holds no host, parses without them.
std::optional<UrlParts> parseUrl(std::string_view url) {
  if (url.empty()) return std::nullopt;
  for (size_t i = 0; i < url.size(); ++i) {
    if (!isUriCharacter(url[i])) return std::nullopt;
    if (url[i] == '%' &&
        (i + 2 >= url.size() || !isHexDigit(url[i + 1]) || !isHexDigit(url[i + 2]))) {
      return std::nullopt;
    }
  }
  UrlParts parts;
  parts.scheme = schemeOf(url);
  std::string_view rest = parts.scheme ? url.substr(parts.scheme->size() + 1) : url;
  if (rest.substr(0, 2) != "//") return parts;

  std::string_view authority = rest.substr(2, rest.find_first_of("/?#", 2) - 2);
  if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);  // user information
  }
  std::string_view host;
  std::string_view afterHost;
  if (!authority.empty() && authority.front() == '[') {
    size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(0, close + 1);
    afterHost = authority.substr(close + 1);
  } else {
    size_t colon = authority.find(':');
    host = authority.substr(0, colon);
    afterHost = colon == std::string_view::npos ? std::string_view() : authority.substr(colon);
    if (host.find_first_of("[]") != std::string_view::npos) return std::nullopt;
  }
  // What follows the host can only be a port.
  if (!afterHost.empty()) {
    if (afterHost.front() != ':') return std::nullopt;
    if (!std::all_of(afterHost.begin() + 1, afterHost.end(), isDigit)) return std::nullopt;
  }
  if (!host.empty()) parts.host = host;
  return parts;
}

}  // namespace

const std::set<std::string>& MeetReader::bundleIdentifiers() {
  return mervanto::bundleIdentifiers(MeetingApp::meet);
}

bool MeetReader::prunesNode(const AXNode& node) {
  return node.role == "AXWebArea" && !isMeet(node.url);
}

bool MeetReader::isMeet(std::string_view url) {
  std::optional<UrlParts> parts = parseUrl(url);
  if (!parts || !parts->scheme) return true;
  if (*parts->scheme != "http" && *parts->scheme != "https") return true;
  if (!parts->host) return false;
  return *parts->host == kMeetHost;
}

MeetReader::MeetReader()
    : tileClasses_(defaultTileClasses()),
      selfTileClasses_(defaultSelfTileClasses()),
      speakingClasses_(defaultSpeakingClasses()),
      nameClasses_(defaultNameClasses()) {
  for (std::string_view marker : kSelfMarkers)
    foldedSelfMarkers_.push_back(foldCase(marker));
}

void MeetReader::apply(const std::map<std::string, std::vector<std::string>>& markers) {
  auto take = [&markers](std::string_view key, const std::vector<std::string>& fallback) {
    auto it = markers.find(std::string(key));
    return it != markers.end() ? it->second : fallback;
  };
  tileClasses_ = take(kTileKey, defaultTileClasses());
  selfTileClasses_ = take(kSelfTileKey, defaultSelfTileClasses());
  speakingClasses_ = take(kSpeakingKey, defaultSpeakingClasses());
  nameClasses_ = take(kNameKey, defaultNameClasses());
}

std::optional<MeetingReading> MeetReader::read(const AXNode& root) {
  std::vector<const AXNode*> tiles = root.outermost([this](const AXNode& node) {
    for (const std::string& name : node.classes) {
      if (contains(tileClasses_, name) || contains(selfTileClasses_, name)) return true;
    }
    return false;
  });
  if (tiles.empty()) return std::nullopt;

  MeetingReading reading;
  reading.app = "meet";
  reading.participants = static_cast<int>(tiles.size());
  for (const AXNode* tile : tiles) {
    const bool own = isSelf(*tile);
    std::optional<std::string> tileName = name(*tile, own);
    const bool speaking = tile->first([this](const AXNode& node) {
      return hasAnyClass(node, speakingClasses_);
    }) != nullptr;
    if (own) {
      if (tileName) selfNames_.insert(*tileName);
      reading.selfSeen = true;
      reading.selfSpeaking = reading.selfSpeaking || speaking;
    } else if (!tileName) {
      ++reading.unnamed;
      reading.truncated = true;
    } else if (selfNames_.count(*tileName) > 0) {
      // The page no longer marks the user's tile, but the name was learned from it.
      reading.selfSeen = true;
      reading.selfSpeaking = reading.selfSpeaking || speaking;
    } else {
      appendOnce(reading.remotes, *tileName);
      if (speaking) appendOnce(reading.speakers, *tileName);
    }
  }
  return reading;
}

std::optional<std::string_view> MeetReader::selfMarkerIn(std::string_view text) const {
  // Every marker begins and ends with a bracket, which folds to itself, so a match in
  // the folded text always covers whole characters of the original.
  if (isAscii(text)) {
    // Most captions are ASCII; an ASCII text folds to ASCII and so holds no other marker.
    for (size_t i = 0; i < kSelfMarkers.size(); ++i) {
      const std::string& marker = foldedSelfMarkers_[i];
      if (isAscii(marker) && asciiContainsFolded(text, marker)) return kSelfMarkers[i];
    }
    return std::nullopt;
  }
  const std::string folded = foldCase(text);
  for (size_t i = 0; i < kSelfMarkers.size(); ++i) {
    if (folded.find(foldedSelfMarkers_[i]) != std::string::npos) return kSelfMarkers[i];
  }
  return std::nullopt;
}

bool MeetReader::isSelf(const AXNode& tile) const {
  return tile.first([this](const AXNode& node) {
    if (hasAnyClass(node, selfTileClasses_)) return true;
    return isStaticText(node) && !node.text().empty() && selfMarkerIn(node.text()).has_value();
  }) != nullptr;
}

std::optional<std::string> MeetReader::name(const AXNode& tile, bool ownTile) const {
  std::optional<std::string> candidate;
  if (const AXNode* element =
          tile.first([this](const AXNode& node) { return hasAnyClass(node, nameClasses_); })) {
    candidate = element->firstStaticText();
    if (!candidate && !element->text().empty()) candidate = element->text();
  }
  if (!candidate) {
    // The user's own tile often holds other captions; only a name element names it.
    if (ownTile) return std::nullopt;
    candidate = onlyStaticText(tile);
    if (!candidate) return std::nullopt;
  }
  if (std::optional<std::string_view> marker = selfMarkerIn(*candidate)) {
    if (auto range = findLastIgnoringCase(*candidate, *marker)) {
      candidate->erase(range->first, range->second - range->first);
    }
  }
  return participantName(*candidate);
}

std::optional<std::string> MeetReader::onlyStaticText(const AXNode& tile) {
  std::vector<const std::string*> texts;
  // Pre-order, stopping as soon as a second text shows the tile has several captions.
  auto walk = [&texts](const AXNode& node, const auto& self) -> void {
    if (isStaticText(node) && !node.text().empty()) texts.push_back(&node.text());
    for (const AXNode& child : node.children) {
      if (texts.size() >= 2) return;
      self(child, self);
    }
  };
  walk(tile, walk);
  if (texts.size() != 1) return std::nullopt;
  return *texts.front();
}

}  // namespace mervanto
