// Tests of the simulated window list: entries derived from the applications' windows,
// other entries, the list options, and an unavailable list.
#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/simdesk/sim_desktop.h"
#include "test-support/fake_clock.h"
#include "test-support/test_directory.h"

namespace mervanto::simdesk {
namespace {

// Each test writes a desktop file, builds a `SimDesktop` on its directory and checks what
// `copyWindowList` answers for a set of option bits. The shared JSON mixes free-standing windows
// with windows of active, hidden and terminated applications, so that each rule for listing a
// window changes the result. This value combines the on-screen bit, 1, with the bit that leaves
// out desktop elements, 16.
constexpr uint32_t kOnScreenExcludingDesktop = 17;

// The entry with only a layer checks that owner and bounds may be absent. The third Editor window
// is minimized but explicitly on screen, and the Call window has window-server bounds that differ
// from its frame by one in x.
constexpr char kDesktop[] = R"({
  "otherWindows": [
    {"ownerPid": 0, "ownerName": "Window Server", "layer": 25,
     "bounds": {"x": 0, "y": 0, "width": 1440, "height": 24}},
    {"layer": 0},
    {"ownerPid": 0, "layer": -2147483624, "desktopElement": true,
     "bounds": {"x": 0, "y": 0, "width": 1440, "height": 900}},
    {"ownerPid": 3, "onScreen": false}
  ],
  "applications": [
    {"pid": 10, "name": "Editor", "windows": [
      {"frame": {"x": 1, "y": 2, "width": 3, "height": 4}},
      {"frame": {"x": 5, "y": 6, "width": 7, "height": 8}, "minimized": true},
      {"frame": {"x": 9, "y": 9, "width": 9, "height": 9}, "minimized": true, "onScreen": true}
    ]},
    {"pid": 20, "name": "Call", "active": true, "windows": [
      {"frame": {"x": 100, "y": 100, "width": 640, "height": 480},
       "windowServerBounds": {"x": 101, "y": 100, "width": 640, "height": 480}, "layer": 3}
    ]},
    {"pid": 30, "hidden": true, "windows": [{"frame": {"x": 0, "y": 0, "width": 1, "height": 1}}]},
    {"pid": 40, "terminated": true, "windows": [{"frame": {"x": 0, "y": 0, "width": 1, "height": 1}}]}
  ]
})";

class SimWindowListTest : public ::testing::Test {
 protected:
  // Replaces the whole file, so a second call in a test also drops everything the first one set.
  void write(const std::string& text) {
    ASSERT_TRUE(writeFileAtomically(dir_.file(kDesktopFile), text));
  }
  TestDirectory dir_;
  FakeClock clock_;
};

WindowListEntry entry(std::optional<int64_t> pid, std::optional<std::string> name,
                      std::optional<int64_t> layer, std::optional<Rect> bounds) {
  return WindowListEntry{pid, std::move(name), layer, bounds};
}

// The other windows come first, in file order. The active application, pid 20, then precedes pid
// 10 although the file lists it later. Its x is 101, from the window-server bounds, not the
// frame's 100. An explicit `onScreen` outweighs `minimized`, so the 9 by 9 window is listed.
TEST_F(SimWindowListTest, OnScreenListHoldsVisibleWindowsFrontToBack) {
  write(kDesktop);
  SimDesktop desktop(dir_.path(), clock_);
  auto list = desktop.copyWindowList(kOnScreenExcludingDesktop);
  ASSERT_TRUE(list.has_value());
  std::vector<WindowListEntry> expected = {
      entry(0, "Window Server", 25, Rect{0, 0, 1440, 24}),
      entry(std::nullopt, std::nullopt, 0, std::nullopt),
      entry(20, "Call", 3, Rect{101, 100, 640, 480}),
      entry(10, "Editor", 0, Rect{1, 2, 3, 4}),
      entry(10, "Editor", 0, Rect{9, 9, 9, 9}),
  };
  EXPECT_EQ(*list, expected);
}

struct OptionsCase {
  const char* name;
  friend void PrintTo(const OptionsCase& c, std::ostream* os) { *os << c.name; }
  uint32_t options;
  size_t entries;
};

class SimWindowListOptionsTest : public SimWindowListTest,
                                 public ::testing::WithParamInterface<OptionsCase> {};

// From 9 entries, the on-screen bit removes pid 3's window, the minimized one and the hidden
// application's, leaving 6. The desktop bit removes one, leaving 8. That one is on screen, so both
// bits together leave 5. The terminated application's window counts in no case.
TEST_P(SimWindowListOptionsTest, OptionsSelectTheEntries) {
  write(kDesktop);
  SimDesktop desktop(dir_.path(), clock_);
  auto list = desktop.copyWindowList(GetParam().options);
  ASSERT_TRUE(list.has_value());
  EXPECT_EQ(list->size(), GetParam().entries);
}

// 4 other entries (one a desktop element, one off screen) and 5 windows of live
// applications (two of them off screen: a minimized one and the hidden app's).
INSTANTIATE_TEST_SUITE_P(Options, SimWindowListOptionsTest,
                         ::testing::Values(OptionsCase{"Everything", 0, 9},
                                           OptionsCase{"OnScreenOnly", 1, 6},
                                           OptionsCase{"ExcludeDesktopElements", 16, 8},
                                           OptionsCase{"OnScreenExcludingDesktop", 17, 5}),
                         [](const auto& param) { return std::string(param.param.name); });

// An unavailable list is `nullopt`, distinct from a list without windows. The same `SimDesktop`
// must notice the rewritten file, so the second answer shows that the state is not fixed at
// construction.
TEST_F(SimWindowListTest, UnavailableListAnswersNothingUntilItComesBack) {
  write(R"({"windowListUnavailable": true})");
  SimDesktop desktop(dir_.path(), clock_);
  EXPECT_EQ(desktop.copyWindowList(kOnScreenExcludingDesktop), std::nullopt);
  write(R"({"applications": [{"pid": 1, "windows": [{}]}]})");
  auto list = desktop.copyWindowList(kOnScreenExcludingDesktop);
  ASSERT_TRUE(list.has_value());
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0].ownerPid, 1);
  EXPECT_EQ((*list)[0].bounds, std::nullopt) << "a window without a frame has no bounds";
}

TEST_F(SimWindowListTest, HidingAnApplicationTakesItsWindowsOffScreen) {
  write(R"({"applications": [{"pid": 1, "windows": [{"frame": {"width": 5, "height": 5}}]}]})");
  SimDesktop desktop(dir_.path(), clock_);
  EXPECT_EQ(desktop.copyWindowList(kOnScreenExcludingDesktop)->size(), 1u);
  write(R"({"applications": [{"pid": 1, "hidden": true,
      "windows": [{"frame": {"width": 5, "height": 5}}]}]})");
  // Dereferencing the optional also relies on the list being available: hiding the only
  // application gives an empty list, not a missing one.
  EXPECT_TRUE(desktop.copyWindowList(kOnScreenExcludingDesktop)->empty());
}

}  // namespace
}  // namespace mervanto::simdesk
