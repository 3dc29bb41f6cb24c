// The AT-SPI role table: one row per role, in AT-SPI's numbering.
#include "platform/linux/atspi_roles.h"

#include <algorithm>
#include <array>

namespace mervanto::linuxdesk {
namespace {

using N = NameSlot;

// Sorted by AT-SPI role number. Roles that Chromium does not use, or that the readers
// never look for, fall back to kUnknown.
constexpr std::array kRows = {
    AtspiRoleRow{2, "alert", "AXGroup", "AXApplicationAlert", N::label},
    AtspiRoleRow{6, "canvas", "AXImage", "", N::label},
    AtspiRoleRow{7, "check box", "AXCheckBox", "", N::label},
    AtspiRoleRow{11, "combo box", "AXComboBox", "", N::label},
    AtspiRoleRow{16, "dialog", "AXWindow", "AXDialog", N::title},
    AtspiRoleRow{20, "filler", "AXGroup", "", N::label},
    AtspiRoleRow{23, "frame", "AXWindow", "AXStandardWindow", N::title},
    AtspiRoleRow{27, "image", "AXImage", "", N::label},
    AtspiRoleRow{29, "label", "AXStaticText", "", N::value},
    AtspiRoleRow{31, "list", "AXList", "AXContentList", N::label},
    AtspiRoleRow{32, "list item", "AXGroup", "", N::label},
    AtspiRoleRow{33, "menu", "AXMenu", "", N::label},
    AtspiRoleRow{34, "menu bar", "AXMenuBar", "", N::label},
    AtspiRoleRow{35, "menu item", "AXMenuItem", "", N::label},
    AtspiRoleRow{37, "page tab", "AXRadioButton", "AXTabButton", N::label},
    AtspiRoleRow{38, "page tab list", "AXTabGroup", "", N::label},
    AtspiRoleRow{39, "panel", "AXGroup", "", N::label},
    AtspiRoleRow{40, "password text", "AXTextField", "AXSecureTextField", N::label},
    AtspiRoleRow{41, "popup menu", "AXMenu", "", N::label},
    AtspiRoleRow{42, "progress bar", "AXProgressIndicator", "", N::label},
    AtspiRoleRow{43, "push button", "AXButton", "", N::label},
    AtspiRoleRow{44, "radio button", "AXRadioButton", "", N::label},
    AtspiRoleRow{48, "scroll bar", "AXScrollBar", "", N::label},
    AtspiRoleRow{50, "separator", "AXSplitter", "", N::label},
    AtspiRoleRow{51, "slider", "AXSlider", "", N::label},
    AtspiRoleRow{54, "status bar", "AXGroup", "AXApplicationStatus", N::label},
    AtspiRoleRow{55, "table", "AXTable", "", N::label},
    AtspiRoleRow{56, "table cell", "AXCell", "", N::label},
    AtspiRoleRow{62, "toggle button", "AXCheckBox", "AXToggle", N::label},
    AtspiRoleRow{63, "tool bar", "AXToolbar", "", N::label},
    AtspiRoleRow{64, "tool tip", "AXGroup", "AXUserInterfaceTooltip", N::label},
    AtspiRoleRow{69, "window", "AXWindow", "AXStandardWindow", N::title},
    AtspiRoleRow{71, "header", "AXGroup", "", N::label},
    AtspiRoleRow{72, "footer", "AXGroup", "", N::label},
    AtspiRoleRow{73, "paragraph", "AXGroup", "", N::label},
    AtspiRoleRow{75, "application", "AXApplication", "", N::title},
    AtspiRoleRow{79, "entry", "AXTextField", "", N::label},
    AtspiRoleRow{83, "heading", "AXHeading", "", N::title},
    AtspiRoleRow{85, "section", "AXGroup", "", N::label},
    AtspiRoleRow{87, "form", "AXGroup", "", N::label},
    AtspiRoleRow{88, "link", "AXLink", "", N::label},
    AtspiRoleRow{90, "table row", "AXRow", "", N::label},
    AtspiRoleRow{95, "document web", "AXWebArea", "", N::title},
    AtspiRoleRow{98, "list box", "AXList", "", N::label},
    AtspiRoleRow{99, "grouping", "AXGroup", "", N::label},
    AtspiRoleRow{101, "notification", "AXGroup", "", N::label},
    AtspiRoleRow{105, "block quote", "AXGroup", "", N::label},
    AtspiRoleRow{106, "audio", "AXGroup", "", N::label},
    AtspiRoleRow{107, "video", "AXGroup", "", N::label},
    AtspiRoleRow{109, "article", "AXGroup", "AXDocumentArticle", N::label},
    AtspiRoleRow{110, "landmark", "AXGroup", "", N::label},
    AtspiRoleRow{111, "log", "AXGroup", "AXApplicationLog", N::label},
    AtspiRoleRow{113, "math", "AXGroup", "AXDocumentMath", N::label},
    AtspiRoleRow{115, "timer", "AXGroup", "AXApplicationTimer", N::label},
    AtspiRoleRow{116, "static", "AXStaticText", "", N::value},
    AtspiRoleRow{121, "description list", "AXList", "AXDescriptionList", N::label},
    AtspiRoleRow{127, "mark", "AXGroup", "", N::label},
};

// The row returned for a number the table lacks. It lives outside kRows, so a search cannot land
// on it, and callers get a usable role, "AXUnknown", without checking for a missing row. Its
// static storage keeps the returned reference valid for the whole run.
constexpr AtspiRoleRow kUnknown{0, "", "AXUnknown", "", N::label};

// Checked at compile time, because a row inserted out of order would not fail visibly at run time:
// the binary search could step past it and report a role that has a row as unknown. Add a new row
// at the place its number demands, not at the end of its group of similar roles.
static_assert(std::is_sorted(kRows.begin(), kRows.end(),
                             [](const AtspiRoleRow& a, const AtspiRoleRow& b) {
                               // Give each number one row only. Equal neighbours count as sorted
                               // here, so a repeated number would still compile, and the lookup
                               // would stop at the first of the two rows and never return the
                               // second.
                               return a.atspiRole < b.atspiRole;
                             }),
              "rows are looked up by binary search");

}  // namespace

// Returns a reference to a row with static storage, so callers may hold on to it and need not copy
// it. No input fails: each number yields either its own row or kUnknown.
const AtspiRoleRow& atspiRoleRow(uint32_t atspiRole) {
  // Finds the first row whose number is not below the one asked for. Role 95 lands on its own row,
  // role 94 also lands on row 95 because 94 has none, and role 128 runs past the last row, 127.
  auto it =
      std::lower_bound(kRows.begin(), kRows.end(), atspiRole,
                       [](const AtspiRoleRow& row, uint32_t role) { return row.atspiRole < role; });
  // The search gives a position, not a match, so both outcomes need checking: the end, which must
  // not be dereferenced, and a neighbour with a higher number. For 94 the row found says 95, so
  // the answer is kUnknown. The end test has to come first.
  if (it == kRows.end() || it->atspiRole != atspiRole) return kUnknown;
  return *it;
}

}  // namespace mervanto::linuxdesk
