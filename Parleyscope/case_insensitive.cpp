// Case-insensitive comparison by full Unicode case folding, with matches mapped back to
// byte ranges of the original text.
#include "Parleyscope/case_insensitive.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <climits>
#include <iterator>
#include <vector>

namespace mervanto {
namespace {

bool isAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char asciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool asciiEqualAt(std::string_view text, size_t at, std::string_view part) {
  for (size_t i = 0; i < part.size(); ++i) {
    if (asciiLower(text[at + i]) != asciiLower(part[i])) return false;
  }
  return true;
}

// Appends the full case folding of one code point. Folding is context-free, so folding
// code point by code point gives the folding of the whole text.
void appendFolded(UChar32 c, std::string& out) {
  if (c < 0x80) {
    out.push_back(asciiLower(static_cast<char>(c)));
    return;
  }
  UChar source[2];
  int32_t sourceLength = 0;
  U16_APPEND_UNSAFE(source, sourceLength, c);
  UChar folded[8];  // no code point folds to more than three UTF-16 units
  UErrorCode status = U_ZERO_ERROR;
  int32_t foldedLength =
      u_strFoldCase(folded, 8, source, sourceLength, U_FOLD_CASE_DEFAULT, &status);
  if (U_FAILURE(status)) {
    std::copy(source, source + sourceLength, folded);
    foldedLength = sourceLength;
  }
  for (int32_t i = 0; i < foldedLength;) {
    UChar32 f = 0;
    U16_NEXT(folded, i, foldedLength, f);
    char bytes[4];
    int32_t length = 0;
    U8_APPEND_UNSAFE(bytes, length, f);
    out.append(bytes, static_cast<size_t>(length));
  }
}

using CharacterStarts = std::vector<std::pair<size_t, size_t>>;

// Appends the folding of `text` to `out`; with `starts`, records for each original
// character its start in `out` and in `text`. Bytes that do not decode as UTF-8 are kept
// as they are, each as a character of its own.
void foldInto(std::string_view text, std::string& out, CharacterStarts* starts) {
  out.reserve(out.size() + text.size());
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < length;) {
    const int32_t start = i;
    if (starts) starts->emplace_back(out.size(), static_cast<size_t>(start));
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) {
      i = start + 1;
      out.push_back(text[static_cast<size_t>(start)]);
    } else {
      appendFolded(c, out);
    }
  }
}

// The folding of a text together with where each original character begins in it, so
// that a match in the folding can be mapped back to whole characters of the original.
struct FoldedText {
  std::string folded;
  // Per original character, in order: its start in `folded` and in the original; closed
  // by one entry for the ends of both.
  CharacterStarts starts;

  explicit FoldedText(std::string_view text) {
    starts.reserve(text.size() + 1);
    foldInto(text, folded, &starts);
    starts.emplace_back(folded.size(), text.size());
  }

  // The original offset of the character that begins at `foldedOffset` in the folding;
  // nothing when that offset lies inside the folding of one character.
  std::optional<size_t> originalOffset(size_t foldedOffset) const {
    auto it = std::lower_bound(
        starts.begin(), starts.end(), foldedOffset,
        [](const std::pair<size_t, size_t>& entry, size_t value) { return entry.first < value; });
    if (it == starts.end() || it->first != foldedOffset) return std::nullopt;
    return it->second;
  }

  // The original byte range of the match of `part` at `at` in the folding, when the
  // match covers whole characters.
  std::optional<std::pair<size_t, size_t>> originalRange(size_t at, size_t partLength) const {
    std::optional<size_t> begin = originalOffset(at);
    if (!begin) return std::nullopt;
    std::optional<size_t> end = originalOffset(at + partLength);
    if (!end) return std::nullopt;
    return std::make_pair(*begin, *end);
  }
};

// Texts beyond 32-bit offsets are not decoded; no accessibility text comes near that.
bool tooLong(std::string_view text) {
  return text.size() > static_cast<size_t>(INT32_MAX);
}

}  // namespace

std::string foldCase(std::string_view text) {
  std::string folded;
  if (isAscii(text) || tooLong(text)) {
    folded.reserve(text.size());
    std::transform(text.begin(), text.end(), std::back_inserter(folded), asciiLower);
  } else {
    foldInto(text, folded, nullptr);
  }
  return folded;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (isAscii(a) && isAscii(b)) {
    return a.size() == b.size() && asciiEqualAt(a, 0, b);
  }
  return foldCase(a) == foldCase(b);
}

// A match must cover whole characters of the text: "s" does not occur in "ß", although
// the folding "ss" contains it, because no byte range of "ß" reads "s".
bool containsIgnoringCase(std::string_view text, std::string_view part) {
  if (isAscii(text) && isAscii(part)) {
    if (part.size() > text.size()) return false;
    for (size_t at = 0; at + part.size() <= text.size(); ++at) {
      if (asciiEqualAt(text, at, part)) return true;
    }
    return false;
  }
  if (tooLong(text) || tooLong(part)) return false;
  FoldedText folded(text);
  const std::string foldedPart = foldCase(part);
  for (size_t at = folded.folded.find(foldedPart); at != std::string::npos;
       at = folded.folded.find(foldedPart, at + 1)) {
    if (folded.originalRange(at, foldedPart.size())) return true;
  }
  return false;
}

std::optional<std::pair<size_t, size_t>> findLastIgnoringCase(std::string_view text,
                                                              std::string_view part) {
  if (isAscii(text) && isAscii(part)) {
    if (part.size() > text.size()) return std::nullopt;
    for (size_t at = text.size() - part.size() + 1; at-- > 0;) {
      if (asciiEqualAt(text, at, part)) return std::make_pair(at, at + part.size());
    }
    return std::nullopt;
  }
  if (tooLong(text) || tooLong(part)) return std::nullopt;
  FoldedText folded(text);
  const std::string foldedPart = foldCase(part);
  if (foldedPart.size() > folded.folded.size()) return std::nullopt;
  for (size_t at = folded.folded.rfind(foldedPart); at != std::string::npos;
       at = at == 0 ? std::string::npos : folded.folded.rfind(foldedPart, at - 1)) {
    if (auto range = folded.originalRange(at, foldedPart.size())) return range;
  }
  return std::nullopt;
}

std::optional<size_t> suffixStartIgnoringCase(std::string_view text, std::string_view suffix) {
  if (isAscii(text) && isAscii(suffix)) {
    if (suffix.size() > text.size()) return std::nullopt;
    size_t at = text.size() - suffix.size();
    if (asciiEqualAt(text, at, suffix)) return at;
    return std::nullopt;
  }
  if (tooLong(text) || tooLong(suffix)) return std::nullopt;
  FoldedText folded(text);
  const std::string foldedSuffix = foldCase(suffix);
  if (foldedSuffix.size() > folded.folded.size()) return std::nullopt;
  size_t at = folded.folded.size() - foldedSuffix.size();
  if (folded.folded.compare(at, foldedSuffix.size(), foldedSuffix) != 0) return std::nullopt;
  return folded.originalOffset(at);
}

std::string toLowerCase(std::string_view text) {
  bool ascii = std::all_of(text.begin(), text.end(),
                           [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) {
    std::string lower(text);
    for (char& c : lower) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
  }
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  unicode.toLower(icu::Locale::getRoot());
  std::string lower;
  unicode.toUTF8String(lower);
  return lower;
}

}  // namespace mervanto
