// What one AT-SPI object says, and how it reads in the attribute vocabulary of the
// accessibility interface ("AXRole", "AXDOMClassList", …): the translation at the
// edge, driven by the role table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ax_value.h"
#include "platform/geometry.h"

namespace mervanto::linuxdesk {

// One object as the browser exported it: the cache's entry (role, name, description,
// states) and, once read, its object attributes, its document's URI (web documents
// only) and its extents in screen coordinates.
struct AtspiObjectFacts {
  uint32_t role = 0;
  std::string name;
  std::string description;
  // Bit n is AT-SPI state n (the two 32-bit words of the state set, low word first).
  uint64_t states = 0;
  // GetAttributes, in the order read.
  std::vector<std::pair<std::string, std::string>> attributes;
  std::optional<std::string> documentUri;
  std::optional<Rect> extents;

  // The value of an object attribute, if the object has it.
  const std::string* attribute(std::string_view key) const;
  bool hasState(uint32_t state) const { return state < 64 && (states >> state) & 1; }
  // Whether the object is an element of a web page (it has a "tag"): only those
  // carry DOM ids and classes. Chromium's own interface (toolbar, tabs) exports "id"
  // and "class" attributes too, but they name its view classes, which a page's
  // element never shows.
  bool isDomElement() const { return attribute("tag") != nullptr; }
};

// Stores in `slot` what attribute `name` reads for an object with these facts; an
// attribute the object does not have is an AXSlotError (kAXErrorNoValue), a name
// this translation does not know kAXErrorAttributeUnsupported. The children
// ("AXChildren", "AXWindows") are not facts: the service answers them.
void translateAttribute(const AtspiObjectFacts& facts, std::string_view name, AXValue& slot);

// The class names of a `class` object attribute: split at ASCII whitespace, empty
// pieces dropped, in order.
std::vector<std::string> splitClassList(std::string_view classes);

}  // namespace mervanto::linuxdesk
