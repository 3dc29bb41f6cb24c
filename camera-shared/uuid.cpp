// Text form of UUIDs.
#include "camera-shared/uuid.h"

namespace mervanto {
namespace {

// Converts a UUID's 16 bytes to its 36-character text and back. Writing gives upper case while
// reading takes either case, so a lower-case text read and written again comes out in upper case.
// Reading stops at the first misplaced character and then yields no value, not a partly filled
// one.
constexpr char kDigits[] = "0123456789ABCDEF";

// Positions of the hyphens in the 36-character form.
bool isHyphenPosition(size_t i) {
  return i == 8 || i == 13 || i == 18 || i == 23;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string Uuid::uuidString() const {
  std::string text;
  text.reserve(36);
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Counted in bytes here but in characters when parsing: byte 4 starts after eight digits, at
    // the hyphen position 8.
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
    text.push_back(kDigits[bytes[i] >> 4]);
    text.push_back(kDigits[bytes[i] & 0xF]);
  }
  return text;
}

std::optional<Uuid> Uuid::fromString(std::string_view text) {
  if (text.size() != 36) return std::nullopt;
  Uuid uuid;
  size_t byte = 0;
  for (size_t i = 0; i < text.size();) {
    if (isHyphenPosition(i)) {
      if (text[i] != '-') return std::nullopt;
      ++i;
      continue;
    }
    int high = hexValue(text[i]);
    // `i + 1` stays inside the text and never meets a hyphen position, since each group has an
    // even number of digits and the last pair starts at 34.
    int low = hexValue(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // 'A' and '3' give 10 << 4 | 3, which is 0xA3. The fixed length and four hyphens leave 32
    // digits, exactly filling the 16 bytes.
    uuid.bytes[byte++] = static_cast<uint8_t>(high << 4 | low);
    i += 2;
  }
  return uuid;
}

}  // namespace mervanto
