// UUIDs as 16 bytes with their canonical upper-case text form, and fresh random ones.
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

  // A random (version 4) UUID from the system's entropy source.
  static Uuid random();

  bool operator==(const Uuid&) const = default;
  auto operator<=>(const Uuid&) const = default;
};

// A random (version 4) UUID in its canonical upper-case text form,
// e.g. "1B4E28BA-2FA1-41D2-883F-0016D3CCA427".
std::string randomUuidString();

}  // namespace mervanto
