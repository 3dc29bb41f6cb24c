// The canonical form of a participant's name: collapsed whitespace, trimmed ends, a length cap.
#include "Parleyscope/participant_name.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <climits>
#include <memory>

#include "Parleyscope/ax_node.h"
#include "Parleyscope/unicode_trim.h"

namespace mervanto {
namespace {

constexpr int32_t kMaxCharacters = 128;

// Horizontal whitespace (category Zs and the tab) and the separators ",;:-–—·|".
bool isTrimmed(UChar32 c) {
  switch (c) {
    case '\t':
    case ',':
    case ';':
    case ':':
    case '-':
    case 0x2013:  // en dash
    case 0x2014:  // em dash
    case 0x00B7:  // middle dot
    case '|':
      return true;
    default:
      return isHorizontalWhitespace(c);
  }
}

bool isAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The byte length of the first `limit` grapheme clusters of `text`.
size_t clusterPrefixLength(std::string_view text, int32_t limit) {
  // Every cluster takes at least one byte, and in ASCII text only "\r\n" joins two.
  if (text.size() <= static_cast<size_t>(limit)) return text.size();
  if (isAscii(text) && text.find("\r\n") == std::string_view::npos)
    return static_cast<size_t>(limit);

  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> clusters(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  UText utext = UTEXT_INITIALIZER;
  utext_openUTF8(&utext, text.data(), static_cast<int64_t>(text.size()), &status);
  if (U_FAILURE(status) || !clusters) {
    utext_close(&utext);
    return text.size();
  }
  clusters->setText(&utext, status);
  int32_t end = U_SUCCESS(status) ? clusters->next(limit) : icu::BreakIterator::DONE;
  utext_close(&utext);
  return end == icu::BreakIterator::DONE ? text.size() : static_cast<size_t>(end);
}

}  // namespace

std::optional<std::string> participantName(std::string_view raw) {
  // Offsets below are 32-bit, as in ICU; no accessibility label comes near that.
  if (raw.size() > static_cast<size_t>(INT32_MAX)) return std::nullopt;
  std::string collapsed = collapseWhitespace(raw);
  std::string_view trimmed = trimScalars(collapsed, isTrimmed);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed.substr(0, clusterPrefixLength(trimmed, kMaxCharacters)));
}

}  // namespace mervanto
