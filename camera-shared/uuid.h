// A UUID as 16 bytes, with the canonical upper-case text form the camera pair uses
// in defaults keys and device identifiers.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mervanto {

struct Uuid {
  std::array<uint8_t, 16> bytes{};

  // Upper-case hexadecimal digits in groups 8-4-4-4-12 joined by hyphens; bytes[0]
  // comes first.
  std::string uuidString() const;

  // Parses the 8-4-4-4-12 form (either case). Nothing for any other text.
  static std::optional<Uuid> fromString(std::string_view text);

  bool operator==(const Uuid&) const = default;
  auto operator<=>(const Uuid&) const = default;
};

}  // namespace mervanto
