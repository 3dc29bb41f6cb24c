// The translation of AT-SPI objects into accessibility attributes, on objects
// recorded from Chromium 156 showing a small page (cache entries, GetAttributes,
// the document's attributes and extents as Chromium answered them).
#include "platform/linux/atspi_translation.h"

#include <gtest/gtest.h>

#include <ostream>

#include "platform/linux/atspi_bus.h"
#include "platform/linux/atspi_roles.h"

namespace mervanto::linuxdesk {
namespace {

using Attributes = std::vector<std::pair<std::string, std::string>>;

// States as the cache sent them (low word only; the high words were 0).
constexpr uint64_t kShowingVisible = 1124073728;  // enabled, sensitive, showing, visible
// Differs from kShowingVisible by 2, which is bit 1 of the state set.
constexpr uint64_t kActiveFrame = 1124073730;     // the same and active

// Fills only what these objects have in common. The document URI and the extents stay unset, so a
// fixture that needs them sets them afterwards, and one that does not reads "AXSize" and
// "AXPosition" as missing.
AtspiObjectFacts recorded(uint32_t role, std::string name, std::string description, uint64_t states,
                          Attributes attributes) {
  AtspiObjectFacts facts;
  facts.role = role;
  facts.name = std::move(name);
  facts.description = std::move(description);
  facts.states = states;
  facts.attributes = std::move(attributes);
  return facts;
}

// Like the other fixtures, built once on the first call and shared from then on as a const
// reference, so no case can change what another one reads.
const AtspiObjectFacts& application() {
  static const AtspiObjectFacts facts = recorded(
      75, "Chromium", "", 1124075776, {{"explicit-name", "true"}, {"name-from", "attribute"}});
  return facts;
}

// Its name comes from an "attribute", which would send a label to the description, but the frame
// row has a fixed title slot and so ignores "name-from". It has a "class" but no "tag", so its
// class must not show up as a DOM class.
const AtspiObjectFacts& frame() {
  static const AtspiObjectFacts facts = [] {
    AtspiObjectFacts f = recorded(
        23, "Test page - Chromium", "", kActiveFrame,
        {{"class", "BrowserRootView"}, {"explicit-name", "true"}, {"name-from", "attribute"}});
    // Read back in two halves: position 10, 10 and size 1050 by 780.
    f.extents = Rect{10, 10, 1050, 780};
    return f;
  }();
  return facts;
}

// Copies the frame and changes one state bit, so the two "AXMinimized" cases differ in nothing
// else.
const AtspiObjectFacts& minimizedFrame() {
  static const AtspiObjectFacts facts = [] {
    AtspiObjectFacts f = frame();
    // Sets bit 15, which is clear in kActiveFrame; hasState() shifts it down again to read it.
    f.states |= uint64_t{1} << kAtspiStateIconified;
    return f;
  }();
  return facts;
}

// The one fixture with a document URI, which "AXURL" needs together with role 95. Its "name-from"
// is neither "contents" nor absent, so the title case also proves that the fixed slot of the web
// document's row is used. It has a "tag" but no "class" or "id", hence an empty class list and a
// missing identifier.
const AtspiObjectFacts& document() {
  static const AtspiObjectFacts facts = [] {
    AtspiObjectFacts f = recorded(95, "Test page", "", 1124079872,
                                  {{"text-align", "left"},
                                   {"explicit-name", "true"},
                                   {"name-from", "related-element"},
                                   {"tag", "#document"}});
    f.documentUri = "file:///tmp/wt23-x/page.html";
    f.extents = Rect{14, 153, 1042, 633};
    return f;
  }();
  return facts;
}

// A page element with both "id" and "class". It has no "name-from", so its name belongs to the
// title slot, and "AXValue", which is not that slot, reads as missing.
const AtspiObjectFacts& grid() {
  static const AtspiObjectFacts facts = recorded(85, "", "", kShowingVisible,
                                                 {{"text-align", "left"},
                                                  {"id", "grid"},
                                                  {"class", "grid main"},
                                                  {"tag", "div"},
                                                  {"display", "block"}});
  return facts;
}

// Has a "tag" but no "id", so its missing identifier comes from the absent attribute and not from
// the page element check. The class text splits into three names, kept in order.
const AtspiObjectFacts& selfTile() {
  static const AtspiObjectFacts facts = [] {
    AtspiObjectFacts f = recorded(85, "", "", kShowingVisible,
                                  {{"text-align", "left"},
                                   {"class", "tile dkjMxf aGWPv"},
                                   {"tag", "div"},
                                   {"display", "block"}});
    f.extents = Rect{26, 265, 200, 100};
    return f;
  }();
  return facts;
}

// Role 116 puts the name in the value slot whatever "name-from" says, which leaves the title as an
// empty string. Without a "tag" it is not a page element, so its class list is missing and not
// empty.
const AtspiObjectFacts& textLeaf() {
  static const AtspiObjectFacts facts =
      recorded(116, "Alice Smith", "", kShowingVisible, {{"name-from", "contents"}});
  return facts;
}

// Has a "tag" but no "class": the counterpart to the text leaf, with an empty class list where
// that one has none.
const AtspiObjectFacts& paragraph() {
  static const AtspiObjectFacts facts = recorded(
      73, "", "", kShowingVisible, {{"text-align", "left"}, {"tag", "p"}, {"display", "block"}});
  return facts;
}

// A label row whose name came from an "attribute", so "Mute" is expected under "AXDescription" and
// the title must be empty.
const AtspiObjectFacts& pageButton() {
  static const AtspiObjectFacts facts = recorded(43, "Mute", "", 1124075776,
                                                 {{"text-align", "center"},
                                                  {"explicit-name", "true"},
                                                  {"name-from", "attribute"},
                                                  {"tag", "button"},
                                                  {"display", "inline-block"}});
  return facts;
}

// A button of the browser's own toolbar: its "id" and "class" name views, not DOM.
const AtspiObjectFacts& toolbarButton() {
  // Has a description of its own as well as a name that goes to the description slot. Expecting
  // "Back" shows that the name wins and the longer text is not read.
  static const AtspiObjectFacts facts =
      recorded(43, "Back", "Press to go back, context menu to see history", 1107296256,
               {{"id", "view_1001"},
                {"class", "BackForwardButton"},
                {"explicit-name", "true"},
                {"name-from", "attribute"},
                {"description-from", "aria-description"},
                {"description", "Press to go back, context menu to see history"}});
  return facts;
}

// Role 37 maps to a radio button, and only the subrole tells it from a real one, so both are
// checked.
const AtspiObjectFacts& tab() {
  static const AtspiObjectFacts facts =
      recorded(37, "Test page - Memory usage - 22.6 MB", "", 1136658688,
               {{"id", "view_20"},
                {"class", "Tab"},
                {"explicit-name", "true"},
                {"name-from", "attribute"},
                {"posinset", "1"},
                {"setsize", "1"}});
  return facts;
}

// The one fixture with a non-zero high state word: 96 shifted up by 32 sets bits 37 and 38, which
// need the full 64 bits of the states field.
const AtspiObjectFacts& addressBar() {
  static const AtspiObjectFacts facts =
      recorded(79, "Address and search bar", "", 1191184768 | (uint64_t{96} << 32),
               {{"id", "view_1012"}, {"class", "OmniboxViewViews"}, {"name-from", "attribute"}});
  return facts;
}

// The expected value for an attribute the object lacks, spelled out here because the translation's
// own helper is private to its source file. A name the translation does not know has a different
// code.
AXValue missing() {
  return AXValue(AXSlotError{kAXErrorNoValue});
}

// Builds an expected class list in the order given, which is the order splitClassList() keeps.
AXList strings(std::initializer_list<const char*> values) {
  AXList list;
  for (const char* value : values)
    list.emplace_back(value);
  return list;
}

struct Case {
  const char* label;
  // A function and not an object, so that setting up the table of cases builds no fixture; each is
  // built when a test first calls it.
  const AtspiObjectFacts& (*object)();
  const char* attribute;
  AXValue expected;
};

// GoogleTest finds this by its name and parameter, in the namespace of Case, and uses it to show a
// case as its label and attribute. Without it a failing case would be printed as raw bytes.
void PrintTo(const Case& c, std::ostream* out) {
  *out << c.label << ", " << c.attribute;
}

class AtspiTranslationTest : public testing::TestWithParam<Case> {};

// Runs once for each case below. The slot starts out default-constructed, so what is compared is
// what translateAttribute() stored in it.
TEST_P(AtspiTranslationTest, ReadsAsChromiumDoesOnTheReadersSide) {
  const Case& c = GetParam();
  AXValue slot;
  translateAttribute(c.object(), c.attribute, slot);
  EXPECT_EQ(slot, c.expected) << c.label << " " << c.attribute;
}

// Several cases come in pairs that separate similar answers: an empty title against a missing
// value, an empty class list against none, and a missing attribute against an unsupported one.
// When adding an attribute to the translation, add a case where the object has it and one where it
// does not.
INSTANTIATE_TEST_SUITE_P(
    RecordedObjects, AtspiTranslationTest,
    testing::Values(
        // The application and its window.
        Case{"application", application, "AXRole", AXValue("AXApplication")},
        Case{"application", application, "AXTitle", AXValue("Chromium")},
        Case{"frame", frame, "AXRole", AXValue("AXWindow")},
        Case{"frame", frame, "AXSubrole", AXValue("AXStandardWindow")},
        Case{"frame: the window title stays the title", frame, "AXTitle",
             AXValue("Test page - Chromium")},
        Case{"frame", frame, "AXMinimized", AXValue(false)},
        Case{"iconified frame", minimizedFrame, "AXMinimized", AXValue(true)},
        Case{"frame", frame, "AXPosition", AXValue(Point{10, 10})},
        Case{"frame", frame, "AXSize", AXValue(Size{1050, 780})},
        Case{"frame: view classes are no DOM classes", frame, "AXDOMClassList", missing()},
        // The web document.
        Case{"document", document, "AXRole", AXValue("AXWebArea")},
        Case{"document", document, "AXSubrole", missing()},
        Case{"document: title from <title> stays the title", document, "AXTitle",
             AXValue("Test page")},
        Case{"document", document, "AXURL", AXValue(AXUrl{"file:///tmp/wt23-x/page.html"})},
        Case{"document", document, "AXDOMClassList", AXValue(AXList{})},
        Case{"document", document, "AXIdentifier", missing()},
        Case{"document: not a window", document, "AXMinimized", missing()},
        // Page elements.
        Case{"div", grid, "AXRole", AXValue("AXGroup")},
        Case{"div", grid, "AXIdentifier", AXValue("grid")},
        Case{"div", grid, "AXDOMClassList", AXValue(strings({"grid", "main"}))},
        Case{"div", grid, "AXTitle", AXValue("")}, Case{"div", grid, "AXValue", missing()},
        Case{"div", grid, "AXURL", missing()},
        Case{"div without id", selfTile, "AXIdentifier", missing()},
        Case{"div", selfTile, "AXDOMClassList", AXValue(strings({"tile", "dkjMxf", "aGWPv"}))},
        Case{"div", selfTile, "AXSize", AXValue(Size{200, 100})},
        Case{"p", paragraph, "AXRole", AXValue("AXGroup")},
        Case{"p", paragraph, "AXDOMClassList", AXValue(AXList{})},
        Case{"text leaf", textLeaf, "AXRole", AXValue("AXStaticText")},
        Case{"text leaf: its text is its value", textLeaf, "AXValue", AXValue("Alice Smith")},
        Case{"text leaf", textLeaf, "AXTitle", AXValue("")},
        Case{"text leaf: no element, no classes", textLeaf, "AXDOMClassList", missing()},
        Case{"text leaf: no extents read", textLeaf, "AXSize", missing()},
        Case{"button", pageButton, "AXRole", AXValue("AXButton")},
        Case{"button: aria-label is the description", pageButton, "AXDescription", AXValue("Mute")},
        Case{"button: aria-label is not the title", pageButton, "AXTitle", AXValue("")},
        // The browser's own interface.
        Case{"toolbar button", toolbarButton, "AXDescription", AXValue("Back")},
        Case{"toolbar button: view id", toolbarButton, "AXIdentifier", missing()},
        Case{"toolbar button: view class", toolbarButton, "AXDOMClassList", missing()},
        Case{"tab", tab, "AXRole", AXValue("AXRadioButton")},
        Case{"tab", tab, "AXSubrole", AXValue("AXTabButton")},
        Case{"address bar", addressBar, "AXRole", AXValue("AXTextField")},
        // Names the translation does not know.
        Case{"div", grid, "AXFocused", AXValue(AXSlotError{kAXErrorAttributeUnsupported})}));

// Goes through the ways a lookup can end. 2 and 127 are the first and last rows, 0 and 1 lie
// before the first, 94 falls in a gap just below row 95, and 128 and 100000 lie past the end.
TEST(AtspiRoleTableTest, RolesWithoutARowAreUnknownAndLookupFindsEveryKind) {
  struct RoleCase {
    uint32_t atspiRole;
    std::string_view role;
    std::string_view atspiName;
  };
  for (const RoleCase& c :
       {RoleCase{2, "AXGroup", "alert"}, RoleCase{23, "AXWindow", "frame"},
        RoleCase{75, "AXApplication", "application"}, RoleCase{95, "AXWebArea", "document web"},
        RoleCase{116, "AXStaticText", "static"}, RoleCase{127, "AXGroup", "mark"},
        RoleCase{0, "AXUnknown", ""}, RoleCase{1, "AXUnknown", ""}, RoleCase{94, "AXUnknown", ""},
        RoleCase{128, "AXUnknown", ""}, RoleCase{100000, "AXUnknown", ""}}) {
    const AtspiRoleRow& row = atspiRoleRow(c.atspiRole);
    EXPECT_EQ(row.role, c.role) << c.atspiRole;
    // The AT-SPI name is compared as well because many rows share a role: "alert" and "mark" both
    // read as "AXGroup", so the role alone would not show that the right row was found.
    EXPECT_EQ(row.atspiName, c.atspiName) << c.atspiRole;
  }
}

// Covers leading, trailing, repeated and mixed whitespace. Text of nothing but spaces gives no
// names, and "a  a" gives "a" twice, since repeated names are kept.
TEST(AtspiTranslationTest, ClassListsSplitAtAnyAsciiWhitespace) {
  struct SplitCase {
    std::string_view text;
    std::vector<std::string> names;
  };
  for (const SplitCase& c :
       {SplitCase{"", {}}, SplitCase{"   ", {}}, SplitCase{"a", {"a"}},
        SplitCase{"tile dkjMxf", {"tile", "dkjMxf"}}, SplitCase{"  a\tb\n c  ", {"a", "b", "c"}},
        SplitCase{"a  a", {"a", "a"}}}) {
    // The quotes make leading and trailing whitespace visible in a failure message.
    EXPECT_EQ(splitClassList(c.text), c.names) << "'" << c.text << "'";
  }
}

// Fixes which D-Bus error names become which status: a call that got no answer cannot complete, an
// object that is gone is an invalid element, and the rest are plain failures.
TEST(AtspiBusTest, BusErrorsReadAsTheStatusesTheMonitorKnows) {
  struct ErrorCase {
    std::string_view name;
    AXError status;
  };
  // The whole name has to decide, not its last part: "NoReply" under the freedesktop prefix cannot
  // complete, while the same ending under the "org.a11y.atspi" prefix is a plain failure.
  for (const ErrorCase& c : {
           // Not answered within the timeout, or the application is gone.
           ErrorCase{"org.freedesktop.DBus.Error.NoReply", kAXErrorCannotComplete},
           ErrorCase{"org.freedesktop.DBus.Error.Timeout", kAXErrorCannotComplete},
           ErrorCase{"org.freedesktop.DBus.Error.ServiceUnknown", kAXErrorCannotComplete},
           ErrorCase{"org.freedesktop.DBus.Error.NameHasNoOwner", kAXErrorCannotComplete},
           // The object vanished (what Chromium answers for a removed node).
           ErrorCase{"org.freedesktop.DBus.Error.UnknownMethod", kAXErrorInvalidUIElement},
           ErrorCase{"org.freedesktop.DBus.Error.UnknownObject", kAXErrorInvalidUIElement},
           // Anything else.
           ErrorCase{"org.freedesktop.DBus.Error.AccessDenied", kAXErrorFailure},
           ErrorCase{"org.a11y.atspi.Error.NoReply", kAXErrorFailure},
           ErrorCase{"", kAXErrorFailure},
       }) {
    EXPECT_EQ(axErrorOfBusError(c.name), c.status) << c.name;
  }
}

}  // namespace
}  // namespace mervanto::linuxdesk
