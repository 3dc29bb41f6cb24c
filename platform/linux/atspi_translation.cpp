// Translates one AT-SPI object's facts into attribute values, by the role table.
#include "platform/linux/atspi_translation.h"

#include "platform/linux/atspi_roles.h"

namespace mervanto::linuxdesk {
namespace {

// Turns one object's facts into the value of one named attribute, choosing by the attribute's name
// and the role's row. translateAttribute() looks the row up once, and nameSlotOf() decides which
// of title, value and description carries the name, so the three answers agree with each other.
// Each branch assigns the slot, with either a value or an error from missing(). Nothing is cached,
// and the facts are only read.
AXValue missing(AXError code = kAXErrorNoValue) {
  return AXValue(AXSlotError{code});
}

// Where the name goes for this object: its row's slot, a label by where it came from.
NameSlot nameSlotOf(const AtspiObjectFacts& facts, const AtspiRoleRow& row) {
  if (row.name != NameSlot::label) return row.name;
  const std::string* from = facts.attribute("name-from");
  // No "name-from" attribute counts as a name from contents. A push button with "name-from" set to
  // "attribute" has its name under "AXDescription" instead.
  return (!from || *from == "contents") ? NameSlot::title : NameSlot::description;
}

}  // namespace

const std::string* AtspiObjectFacts::attribute(std::string_view key) const {
  // The first match wins if a key occurs twice. The pointer returned refers into the attributes
  // vector and holds only while that vector is unchanged.
  for (const auto& [k, v] : attributes) {
    if (k == key) return &v;
  }
  return nullptr;
}

std::vector<std::string> splitClassList(std::string_view classes) {
  std::vector<std::string> names;
  size_t i = 0;
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
  while (i < classes.size()) {
    while (i < classes.size() && space(classes[i]))
      ++i;
    size_t start = i;
    while (i < classes.size() && !space(classes[i]))
      ++i;
    // Trailing whitespace leaves an empty piece at the end of the text, which must not become a
    // class name.
    if (i > start) names.emplace_back(classes.substr(start, i - start));
  }
  return names;
}

void translateAttribute(const AtspiObjectFacts& facts, std::string_view name, AXValue& slot) {
  const AtspiRoleRow& row = atspiRoleRow(facts.role);
  if (name == "AXRole") {
    slot = AXValue(std::string(row.role));
  } else if (name == "AXSubrole") {
    slot = row.subrole.empty() ? missing() : AXValue(std::string(row.subrole));
  } else if (name == "AXTitle" || name == "AXValue" || name == "AXDescription") {
    NameSlot target = nameSlotOf(facts, row);
    NameSlot asked = name == "AXTitle"   ? NameSlot::title
                     : name == "AXValue" ? NameSlot::value
                                         : NameSlot::description;
    // Must come before the description branch: when the name takes the description slot, it wins
    // over the object's own description.
    if (asked == target) {
      slot = AXValue(facts.name);
    } else if (asked == NameSlot::description) {
      // The AT-SPI description, where the name did not take the slot.
      slot = AXValue(facts.description);
    } else if (asked == NameSlot::title) {
      slot = AXValue(std::string());
    } else {
      slot = missing();
    }
  } else if (name == "AXIdentifier") {
    const std::string* id = facts.isDomElement() ? facts.attribute("id") : nullptr;
    slot = id ? AXValue(*id) : missing();
  } else if (name == "AXDOMClassList") {
    if (!facts.isDomElement()) {
      slot = missing();
    } else {
      const std::string* classes = facts.attribute("class");
      AXList list;
      if (classes) {
        for (std::string& className : splitClassList(*classes))
          list.emplace_back(std::move(className));
      }
      // A page element without a "class" attribute reads as an empty list, while an object that is
      // no page element reads as having no value.
      slot = AXValue(std::move(list));
    }
  } else if (name == "AXURL") {
    bool document = facts.role == kAtspiRoleDocumentWeb && facts.documentUri;
    slot = document ? AXValue(AXUrl{*facts.documentUri}) : missing();
  } else if (name == "AXSize") {
    slot = facts.extents ? AXValue(Size{facts.extents->width, facts.extents->height}) : missing();
  } else if (name == "AXPosition") {
    slot = facts.extents ? AXValue(Point{facts.extents->x, facts.extents->y}) : missing();
  } else if (name == "AXMinimized") {
    // A window always answers true or false; other roles have no such attribute, even if their
    // state bit is set.
    slot = row.role == "AXWindow" ? AXValue(facts.hasState(kAtspiStateIconified)) : missing();
  } else {
    slot = missing(kAXErrorAttributeUnsupported);
  }
}

}  // namespace mervanto::linuxdesk
