// A browser window as the display places it: the display's frame and on-screen state,
// and not visible where the display does not show it at all.
#include "platform/linux/placed_window.h"

#include <gtest/gtest.h>

#include "platform/linux/atspi_roles.h"

namespace mervanto::linuxdesk {
namespace {

constexpr uint64_t kIconified = uint64_t{1} << kAtspiStateIconified;
constexpr uint64_t kShowing = uint64_t{1} << 25;  // AT-SPI state 25, showing

TEST(PlacedWindowTest, ReadsAsTheDisplayShowsItAndHiddenWhereItDoesNot) {
  const Rect own{0, 0, 1000, 700};
  const Rect frame{0, -24, 1000, 724};
  struct Case {
    const char* name;
    uint64_t states;
    std::optional<X11WindowPlacement> placement;
    Rect extents;
    bool minimized;
  };
  for (const Case& c : std::vector<Case>{
           {"shown", kShowing, X11WindowPlacement{frame, true}, frame, false},
           {"off the screen's list", kShowing, X11WindowPlacement{frame, false}, frame, true},
           {"iconified by the browser", kShowing | kIconified, X11WindowPlacement{frame, true},
            frame, true},
           {"not on the display", kShowing, std::nullopt, own, true},
       }) {
    AtspiObjectFacts window;
    window.states = c.states;
    window.extents = own;
    AtspiObjectFacts placed = placedWindowFacts(window, c.placement);
    EXPECT_EQ(placed.extents, c.extents) << c.name;
    EXPECT_EQ(placed.hasState(kAtspiStateIconified), c.minimized) << c.name;
    EXPECT_EQ(placed.states & kShowing, kShowing) << c.name << ": its other states stay";
  }
}

}  // namespace
}  // namespace mervanto::linuxdesk
