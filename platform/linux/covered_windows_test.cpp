// Tests of the covered-window computation, as a table of front-to-back frames.
#include "platform/linux/covered_windows.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace mervanto::linuxdesk {
namespace {

struct CoverCase {
  std::string name;
  std::vector<Rect> frontToBack;
  std::vector<bool> covered;
};

std::ostream& operator<<(std::ostream& out, const CoverCase& c) {
  return out << c.name;
}

class CoveredWindowsTest : public testing::TestWithParam<CoverCase> {};

TEST_P(CoveredWindowsTest, Covered) {
  EXPECT_EQ(coveredWindows(GetParam().frontToBack), GetParam().covered);
}

const Rect kBack{100, 100, 400, 300};

INSTANTIATE_TEST_SUITE_P(
    Frames, CoveredWindowsTest,
    testing::Values(
        CoverCase{"Nothing", {}, {}}, CoverCase{"Alone", {kBack}, {false}},
        CoverCase{"SameFrameInFront", {kBack, kBack}, {false, true}},
        CoverCase{"LargerInFront", {{0, 0, 1280, 800}, kBack}, {false, true}},
        // The order decides: the larger one behind is only partly covered.
        CoverCase{"LargerBehind", {kBack, {0, 0, 1280, 800}}, {false, false}},
        CoverCase{"PartlyCovered", {{300, 100, 400, 300}, kBack}, {false, false}},
        CoverCase{"OnePixelLeftShowing", {{101, 100, 400, 300}, kBack}, {false, false}},
        CoverCase{"EdgesOnlyTouch", {{500, 100, 400, 300}, kBack}, {false, false}},
        CoverCase{"TwoHalvesBetweenThem",
                  {{100, 100, 200, 300}, {300, 100, 200, 300}, kBack},
                  {false, false, true}},
        CoverCase{"FourQuartersOverlapping",
                  {{90, 90, 220, 170},
                   {290, 90, 220, 170},
                   {90, 240, 220, 170},
                   {290, 240, 220, 170},
                   kBack},
                  {false, false, false, false, true}},
        // A hole in the middle of four frames around it.
        CoverCase{"FourAroundAHole",
                  {{100, 100, 400, 100},
                   {100, 300, 400, 100},
                   {100, 200, 150, 100},
                   {300, 200, 200, 100},
                   kBack},
                  {false, false, false, false, false}},
        CoverCase{"NegativeSizeIsStandardised", {{500, 400, -400, -300}, kBack}, {false, true}},
        CoverCase{"NoAreaCountsAsCovered", {{10, 10, 0, 50}}, {true}}),
    [](const testing::TestParamInfo<CoverCase>& param) { return param.param.name; });

}  // namespace
}  // namespace mervanto::linuxdesk
