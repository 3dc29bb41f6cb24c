// Trimming UTF-8 text at both ends, one Unicode scalar at a time.
#include "Parleyscope/unicode_trim.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace mervanto {

bool isHorizontalWhitespace(UChar32 c) {
  return c == '\t' || (c >= 0 && u_charType(c) == U_SPACE_SEPARATOR);
}

std::string_view trimScalars(std::string_view text, bool (*trimmed)(UChar32)) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t start = 0;
  while (start < length) {
    int32_t next = start;
    UChar32 c = 0;
    U8_NEXT(bytes, next, length, c);  // negative for an undecodable sequence
    if (c < 0 || !trimmed(c)) break;
    start = next;
  }
  int32_t end = length;
  while (end > start) {
    int32_t previous = end;
    UChar32 c = 0;
    U8_PREV(bytes, start, previous, c);
    if (c < 0 || !trimmed(c)) break;
    end = previous;
  }
  return text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
}

std::string_view trimHorizontalWhitespace(std::string_view text) {
  return trimScalars(text, isHorizontalWhitespace);
}

}  // namespace mervanto
