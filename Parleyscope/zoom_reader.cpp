// Reads Zoom's participant tiles: their labels in 17 interface languages, the user's
// own tile, the active speaker, and the signed-in account learned from the windows.
#include "Parleyscope/zoom_reader.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>

#include "Parleyscope/case_insensitive.h"
#include "Parleyscope/meeting_app.h"
#include "Parleyscope/participant_name.h"
#include "Parleyscope/unicode_trim.h"

namespace mervanto {
namespace {

// The vocabulary of one interface language of the Zoom client.
struct Phrases {
  // Audio state phrases that follow the name in a tile label; unused slots are empty.
  std::array<std::string_view, 5> computerAudio;
  // The phrase that marks the current speaker.
  std::optional<std::string_view> activeSpeaker;
  // The word inside the brackets after the name that marks the user's own tile.
  std::optional<std::string_view> selfMarker;
};

constexpr std::nullopt_t kNone = std::nullopt;

// Tried in this order; a label is read through the first language that yields a name.
constexpr std::array<Phrases, 17> kLanguages = {{
    // English
    {{"Computer audio unmuted", "Computer audio muted", "No audio connected", "Telephone unmuted",
      "Telephone muted"},
     "Active speaker",
     "me"},
    // German
    {{"Bei Computeraudio Stummschaltung deaktiviert", "Bei Computeraudio Stummschaltung aktiviert"},
     "Aktiver Sprecher",
     "ich"},
    // Spanish
    {{"Audio de la computadora no silenciado", "Audio de la computadora silenciado"},
     "Orador activo",
     "yo"},
    // French
    {{"Son de l'ordinateur rétabli", "Ordinateur mis en sourdine"}, "Intervenant actif", "moi"},
    // Italian
    {{"Audio computer attivato", "Audio computer disattivato"}, "Oratore attivo", "io"},
    // Dutch
    {{"Computeraudio ingeschakeld", "Computeraudio gedempt"}, "Actieve spreker", "mezelf"},
    // Portuguese
    {{"Áudio do computador ativado", "Áudio do computador desativado"}, "Orador ativo", "eu"},
    // Polish
    {{"Wyciszenie dźwięku z komputera wyłączone", "Dźwięk z komputera wyciszony"},
     "Aktywny mówca",
     kNone},
    // Swedish
    {{"Datorljudet aktiverades", "Datorljudet inaktiverades"}, "Aktiv talare", "jag"},
    // Indonesian
    {{"Audio komputer dibunyikan", "Audio komputer dibisukan"}, "Pembicara aktif", "Saya"},
    // Turkish
    {{"Bilgisayar sesi açıldı", "Bilgisayar sesi kapatıldı"}, "Aktif konuşmacı", "ben"},
    // Vietnamese
    {{"Âm thanh máy tính được hủy tắt tiếng", "Âm thanh máy tính bị tắt"},
     "Diễn giả đang hoạt động",
     kNone},
    // Chinese (simplified)
    {{"电脑音频开启", "电脑音频静音"}, kNone, kNone},
    // Chinese (traditional)
    {{"電腦音訊開啟", "電腦音訊靜音"}, kNone, kNone},
    // Russian
    {{"Звук компьютера включен", "Звук компьютера выключен"}, "Активный докладчик", kNone},
    // Japanese
    {{"ミュート解除されたコンピュータ オーディオ", "ミュートされたコンピュータ オーディオ"},
     "アクティブ スピーカー",
     kNone},
    // Korean
    {{"컴퓨터 오디오 음소거 해제됨", "컴퓨터 오디오 음소거됨"}, "현재 발표자", kNone},
}};

// Screen-share and video tiles put one of these before the name; at most one is removed.
constexpr std::array<std::string_view, 7> kVideoContentPrefixes = {
    "Video content ",   "Videoinhalt ",  "Contenu vidéo ",     "Contenido de vídeo ",
    "Contenuti video ", "Video-inhoud ", "Conteúdo de vídeo ",
};

// Role words in the brackets after a name, in lower case.
constexpr std::array<std::string_view, 17> kRoles = {
    "host",   "co-host",   "guest",       "gast",        "hôte",          "co-hôte",
    "invité", "anfitrión", "coanfitrión", "invitado",    "organizzatore", "co-organizzatore",
    "ospite", "esterno",   "anfitrião",   "coanfitrião", "convidado",
};

constexpr std::string_view kAccountPrefix = "Zoom, ";
constexpr std::string_view kTabGroup = "AXTabGroup";

bool isRole(std::string_view word) {
  return std::find(kRoles.begin(), kRoles.end(), word) != kRoles.end();
}

}  // namespace

const std::set<std::string>& ZoomReader::bundleIdentifiers() {
  return mervanto::bundleIdentifiers(MeetingApp::zoom);
}

std::optional<std::string> ZoomReader::accountName(std::string_view label) {
  if (!label.starts_with(kAccountPrefix)) return std::nullopt;
  std::string_view rest = label.substr(kAccountPrefix.size());
  size_t pieces = static_cast<size_t>(std::count(rest.begin(), rest.end(), ',')) + 1;
  if (pieces < 2) return std::nullopt;
  // The last two pieces are the plan and the status; a name may itself hold commas.
  size_t keep = std::max<size_t>(1, pieces - 2);
  size_t end = 0;
  for (size_t kept = 0; kept < keep; ++kept) {
    end = rest.find(',', kept == 0 ? 0 : end + 1);
  }
  return participantName(rest.substr(0, end));
}

void ZoomReader::learnAccountName(const std::vector<const AXNode*>& roots) {
  const AXNode* account = nullptr;
  for (const AXNode* root : roots) {
    if (!root) continue;
    account = root->first([](const AXNode& node) {
      const std::string& text = node.text();
      return text.starts_with(kAccountPrefix) && accountName(text).has_value();
    });
    if (account) break;
  }
  if (!account) return;
  const std::string& label = account->text();
  if (accountLabel_ && label == *accountLabel_) return;
  std::optional<std::string> name = accountName(label);
  // Another account signed in: the names learned as the user's were someone else's.
  if (accountLabel_ && name != accountLabelName_) selfNames_.clear();
  accountLabel_ = label;
  accountLabelName_ = std::move(name);
}

bool ZoomReader::sized(const AXNode& node) const {
  return node.role == kTabGroup;
}

void ZoomReader::collectTiles(const AXNode& node, std::vector<Tile>& tiles,
                              bool& unreadable) const {
  bool parsedAny = false;
  bool sawUnparsed = false;
  for (const AXNode& child : node.children) {
    if (child.role != kTabGroup) {
      collectTiles(child, tiles, unreadable);
      continue;
    }
    const std::string& label = child.text();
    if (std::optional<Tile> tile = parse(label)) {
      if (child.size) tile->area = child.size->width * child.size->height;
      tiles.push_back(std::move(*tile));
      parsedAny = true;
      continue;
    }
    size_t before = tiles.size();
    collectTiles(child, tiles, unreadable);
    if (tiles.size() == before && label.find(',') != std::string::npos) sawUnparsed = true;
  }
  // A tile label that yielded no name beside tiles that did: a participant went unread.
  if (parsedAny && sawUnparsed) unreadable = true;
}

std::optional<ZoomReader::Tile> ZoomReader::parse(std::string_view label) {
  for (const Phrases& language : kLanguages) {
    size_t earliest = std::string_view::npos;
    for (std::string_view phrase : language.computerAudio) {
      if (phrase.empty()) break;
      earliest = std::min(earliest, label.find(phrase));
    }
    if (earliest == std::string_view::npos) continue;
    std::string_view head = label.substr(0, earliest);
    for (std::string_view prefix : kVideoContentPrefixes) {
      if (head.starts_with(prefix)) {
        head.remove_prefix(prefix.size());
        break;
      }
    }
    std::optional<std::string> name = participantName(head);
    if (!name) continue;
    StrippedName stripped = stripRoles(std::move(*name), language.selfMarker);
    Tile tile;
    tile.name = std::move(stripped.name);
    tile.isSelf = stripped.isSelf;
    tile.active =
        language.activeSpeaker && label.find(*language.activeSpeaker) != std::string_view::npos;
    return tile;
  }
  return std::nullopt;
}

ZoomReader::StrippedName ZoomReader::stripRoles(std::string name,
                                                std::optional<std::string_view> selfMarker) {
  if (!name.ends_with(')')) return {std::move(name), false};
  size_t open = name.rfind('(');
  if (open == std::string::npos) return {std::move(name), false};
  std::string_view inside = std::string_view(name).substr(open + 1, name.size() - open - 2);
  std::optional<std::string> marker;
  if (selfMarker) marker = toLowerCase(*selfMarker);
  bool isSelf = false;
  size_t start = 0;
  while (start <= inside.size()) {
    size_t comma = std::min(inside.find(',', start), inside.size());
    std::string_view piece = inside.substr(start, comma - start);
    start = comma + 1;
    if (piece.empty()) continue;
    std::string word = toLowerCase(trimHorizontalWhitespace(piece));
    if (marker && word == *marker) {
      isSelf = true;
    } else if (!isRole(word)) {
      // The brackets hold something else, a department say: they are part of the name.
      return {std::move(name), false};
    }
  }
  std::optional<std::string> stripped = participantName(std::string_view(name).substr(0, open));
  if (!stripped) return {std::move(name), isSelf};
  return {std::move(*stripped), isSelf};
}

bool ZoomReader::isUser(const std::string& name) const {
  auto known = [this](const std::string& candidate) {
    return (accountLabelName_ && *accountLabelName_ == candidate) || selfNames_.contains(candidate);
  };
  if (known(name)) return true;
  // Pronouns in brackets ("she/her") are not part of the name the account knows.
  if (!name.ends_with(')')) return false;
  size_t open = name.rfind('(');
  if (open == std::string::npos || name.find('/', open) == std::string::npos) return false;
  std::optional<std::string> withoutPronouns =
      participantName(std::string_view(name).substr(0, open));
  return withoutPronouns && known(*withoutPronouns);
}

const ZoomReader::Tile* ZoomReader::stage(const std::vector<Tile>& tiles) {
  if (tiles.size() < 2) return nullptr;
  if (std::any_of(tiles.begin(), tiles.end(), [](const Tile& tile) { return !tile.area; }))
    return nullptr;
  // The first of the largest tiles, as a stable sort by area would put it first.
  const Tile* largest = &tiles.front();
  for (const Tile& tile : tiles) {
    if (*tile.area > *largest->area) largest = &tile;
  }
  double second = 0;
  bool haveSecond = false;
  for (const Tile& tile : tiles) {
    if (&tile == largest) continue;
    if (!haveSecond || *tile.area > second) second = *tile.area;
    haveSecond = true;
  }
  if (*largest->area > 0 && *largest->area >= kStageAreaRatio * second) return largest;
  return nullptr;
}

std::optional<MeetingReading> ZoomReader::read(const AXNode& root) {
  std::vector<Tile> tiles;
  bool unreadable = false;
  collectTiles(root, tiles, unreadable);
  if (tiles.empty()) return std::nullopt;

  for (const Tile& tile : tiles) {
    if (tile.isSelf) selfNames_.insert(tile.name);
  }
  for (Tile& tile : tiles) {
    if (!tile.isSelf) tile.isSelf = isUser(tile.name);
  }

  std::vector<std::string_view> distinct;
  distinct.reserve(tiles.size());
  for (const Tile& tile : tiles)
    distinct.push_back(tile.name);
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());

  MeetingReading reading;
  reading.app = std::string(rawValue(MeetingApp::zoom));
  reading.participants = static_cast<int>(distinct.size());
  reading.unnamed = unreadable ? 1 : 0;

  // Without an account or a self-marked tile, any name might be the user's own.
  if (!accountLabel_ && selfNames_.empty()) {
    reading.truncated = true;
    return reading;
  }

  auto appendOnce = [](std::vector<std::string>& names, const std::string& name) {
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  };
  for (const Tile& tile : tiles) {
    if (tile.isSelf) {
      reading.selfSeen = true;
    } else {
      appendOnce(reading.remotes, tile.name);
    }
  }

  std::vector<const Tile*> speaking;
  for (const Tile& tile : tiles) {
    if (tile.active) speaking.push_back(&tile);
  }
  if (speaking.empty()) {
    if (const Tile* onStage = stage(tiles)) {
      // The user on the stage is the user's own view, not a sign of speaking.
      if (!onStage->isSelf) speaking.push_back(onStage);
    } else {
      // With sizes missing, a name shown twice suggests a speaker view ahead of the
      // gallery: its first tile is the one speaking.
      bool someWithoutArea =
          std::any_of(tiles.begin(), tiles.end(), [](const Tile& tile) { return !tile.area; });
      if (someWithoutArea && distinct.size() < tiles.size()) speaking.push_back(&tiles.front());
    }
  }
  for (const Tile* tile : speaking) {
    if (tile->isSelf) {
      reading.selfSpeaking = true;
    } else {
      appendOnce(reading.speakers, tile->name);
    }
  }

  reading.truncated = unreadable;
  return reading;
}

}  // namespace mervanto
