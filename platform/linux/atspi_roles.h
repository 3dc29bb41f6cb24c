// The table that translates AT-SPI roles into the accessibility vocabulary the
// readers use: the role and subrole a Chromium element has there, and which
// attribute carries the element's name.
#pragma once

#include <cstdint>
#include <string_view>

namespace mervanto::linuxdesk {

// Where an element's AT-SPI name goes.
enum class NameSlot {
  // "AXTitle": windows, web areas, headings, the application.
  title,
  // "AXValue": text leaves, whose name is their text.
  value,
  // "AXDescription".
  description,
  // "AXTitle" when the name comes from the element's contents, else "AXDescription"
  // (an aria-label or title attribute), as Chromium places it.
  label,
};

struct AtspiRoleRow {
  uint32_t atspiRole = 0;  // the AT-SPI role number (AtspiRole)
  std::string_view atspiName;
  std::string_view role;     // "AXRole"
  std::string_view subrole;  // "AXSubrole"; empty when the element has none
  NameSlot name = NameSlot::label;
};

// The row of an AT-SPI role; roles without a row read as kUnknownRole.
const AtspiRoleRow& atspiRoleRow(uint32_t atspiRole);

// AT-SPI role numbers the service itself depends on.
inline constexpr uint32_t kAtspiRoleApplication = 75;
inline constexpr uint32_t kAtspiRoleDocumentWeb = 95;
inline constexpr uint32_t kAtspiRoleStatic = 116;
// AT-SPI state bits (AtspiStateType) the service reads.
inline constexpr uint32_t kAtspiStateIconified = 15;

}  // namespace mervanto::linuxdesk
