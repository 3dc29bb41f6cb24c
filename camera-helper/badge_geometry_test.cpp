// Tests of the badge's geometry as numbers: the safe rectangle, the metrics, the pill
// and the bar heights over frame sizes, levels and times.
#include "camera-helper/badge_geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace mervanto {
namespace {

using namespace BadgeGeometry;

constexpr double kTolerance = 1e-6;

struct FrameCase {
  double width, height;
  Rect safe;
  Metrics metrics;
  double maxLeading;
  Rect markPill;  // the pill around the mark
};

// Expected values worked out independently from the formulas.
const FrameCase kFrames[] = {
    {1280,
     720,
     {478.0, 58.823529, 324.0, 602.352941},
     {51.2, 62.423529, 295.2},
     213.28,
     {590.966296, 62.423529, 98.067408, 51.2}},
    {1920,
     1080,
     {717.0, 88.235294, 486.0, 903.529412},
     {76.8, 93.635294, 442.8},
     319.92,
     {886.449444, 93.635294, 147.101112, 76.8}},
    {640,
     480,
     {212.0, 89.411765, 216.0, 301.176471},
     {25.6, 91.811765, 196.8},
     155.84,
     {295.483148, 91.811765, 49.033704, 25.6}},
    {720,
     720,
     {198.0, 190.588235, 324.0, 338.823529},
     {28.8, 194.188235, 295.2},
     249.12,
     {332.418542, 194.188235, 55.162917, 28.8}},
    // Wider than the widest tile: the vertical inset turns negative.
    {2560,
     1080,
     {1037.0, -62.352941, 486.0, 1204.705882},
     {102.4, -56.952941, 442.8},
     278.96,
     {1181.932592, -56.952941, 196.134816, 102.4}},
    // Narrower than the narrowest tile: the horizontal inset turns negative.
    {300,
     720,
     {-12.0, 289.411765, 324.0, 141.176471},
     {12.0, 293.011765, 295.2},
     276.0,
     {138.507726, 293.011765, 22.984549, 12.0}},
};

void expectRect(const Rect& actual, const Rect& expected, const std::string& what) {
  EXPECT_NEAR(actual.x, expected.x, kTolerance) << what;
  EXPECT_NEAR(actual.y, expected.y, kTolerance) << what;
  EXPECT_NEAR(actual.width, expected.width, kTolerance) << what;
  EXPECT_NEAR(actual.height, expected.height, kTolerance) << what;
}

TEST(BadgeGeometryTest, SafeRectMetricsAndPillOverFrameSizes) {
  for (const FrameCase& frame : kFrames) {
    const std::string what =
        std::to_string(int(frame.width)) + " x " + std::to_string(int(frame.height));
    expectRect(safeRect(frame.width, frame.height), frame.safe, what + " safe rectangle");
    const Metrics m = metrics(frame.width, frame.height);
    EXPECT_NEAR(m.pillHeight, frame.metrics.pillHeight, kTolerance) << what;
    EXPECT_NEAR(m.bottomInset, frame.metrics.bottomInset, kTolerance) << what;
    EXPECT_NEAR(m.maxPillWidth, frame.metrics.maxPillWidth, kTolerance) << what;
    EXPECT_NEAR(maxLeadingWidth(m), frame.maxLeading, kTolerance) << what;
    expectRect(pillRect(frame.width, frame.height, logoWidth(m.pillHeight)), frame.markPill,
               what + " pill around the mark");
  }
}

TEST(BadgeGeometryTest, PartsOfThePill) {
  EXPECT_NEAR(logoWidth(51.2), 16.147408, kTolerance);
  EXPECT_NEAR(barsWidth(51.2), 27.648, kTolerance);
  EXPECT_NEAR(pillWidth(51.2, 0), 27.648 + 54.272, kTolerance);
  EXPECT_NEAR(pillWidth(51.2, 100), 27.648 + 54.272 + 100, kTolerance);
  // A leading element of the maximum width makes the pill exactly the maximum width.
  const Metrics m = metrics(1280, 720);
  EXPECT_NEAR(pillWidth(m.pillHeight, maxLeadingWidth(m)), m.maxPillWidth, kTolerance);
}

TEST(BadgeGeometryTest, ThePillIsNotLimitedToTheMaximumWidth) {
  // Only text is cut to the maximum; a wider leading element widens the pill, centred.
  const Rect pill = pillRect(1280, 720, 400);
  EXPECT_NEAR(pill.width, 27.648 + 54.272 + 400, kTolerance);
  EXPECT_NEAR(pill.x + pill.width / 2, 640, kTolerance);
  EXPECT_GT(pill.width, metrics(1280, 720).maxPillWidth);
}

TEST(BadgeGeometryTest, ANameKeepsNoMoreCodePointsThanItsRoomCanShow) {
  // 1280 × 720: 213.28 of room at a font size of 18.432, a tenth of which is 1.8432.
  const Metrics m = metrics(1280, 720);
  EXPECT_EQ(maxNameCodePoints(m), 116u);
  EXPECT_GE(maxNameCodePoints(m) * narrowestAdvance * fontSize * m.pillHeight, maxLeadingWidth(m));
  // Everything scales with the frame: the same count at any size of one aspect.
  EXPECT_EQ(maxNameCodePoints(metrics(1920, 1080)), 116u);
  EXPECT_EQ(maxNameCodePoints(metrics(640, 360)), 116u);
  // A taller frame has more room for the same font size.
  EXPECT_GT(maxNameCodePoints(metrics(720, 1280)), 116u);
  // Frames without room keep one; none keeps more than the ceiling.
  EXPECT_EQ(maxNameCodePoints(metrics(0, 0)), 1u);
  EXPECT_EQ(maxNameCodePoints(metrics(4000, 100)), 1u);
  EXPECT_EQ(maxNameCodePoints(metrics(1, 1e9)), nameCodePointsCeiling);
}

struct BarCase {
  double pillHeight, level, time;
  std::array<double, barCount> heights;
};

const double kNaN = std::numeric_limits<double>::quiet_NaN();

const BarCase kBars[] = {
    // Silence: the bars breathe at about a third of their weight; the outer bars sit
    // at the bar width.
    {51.2, 0, 0, {3.072, 5.843164, 8.239483, 5.657863, 3.072}},
    {51.2, 0, 1.7, {3.072, 4.456588, 7.021271, 4.365314, 3.072}},
    // Full level: the middle bar reaches the full row height.
    {51.2, 1, 0, {9.007138, 20.628201, 21.504, 19.471403, 10.162953}},
    {51.2, 1, 0.35, {6.539616, 13.970149, 21.315897, 12.869671, 7.339808}},
    {51.2, 0.5, 2.0, {3.925999, 9.259123, 11.128194, 12.502926, 6.086594}},
    {51.2, 0.25, 10.0, {3.961299, 7.488763, 10.287335, 6.521647, 4.174354}},
    {100, 1, 0.9, {19.856648, 21.619482, 42.0, 29.049269, 18.496149}},
    // Out of range: above 1 counts as 1, below 0 and not-a-number as 0.
    {51.2, 5, 0.35, {6.539616, 13.970149, 21.315897, 12.869671, 7.339808}},
    {51.2, -1, 1.7, {3.072, 4.456588, 7.021271, 4.365314, 3.072}},
    {51.2, kNaN, 0, {3.072, 5.843164, 8.239483, 5.657863, 3.072}},
    {10, 0, 0, {0.6, 1.141243, 1.609274, 1.105051, 0.6}},
};

TEST(BadgeGeometryTest, BarHeightsOverLevelAndTime) {
  for (const BarCase& bars : kBars) {
    const auto heights = barHeights(bars.pillHeight, bars.level, bars.time);
    for (int i = 0; i < barCount; ++i) {
      EXPECT_NEAR(heights[i], bars.heights[i], kTolerance)
          << "bar " << i << " at pill height " << bars.pillHeight << ", level " << bars.level
          << ", time " << bars.time;
    }
  }
}

TEST(BadgeGeometryTest, SilentBarsStayWithinTheirBreathingRange) {
  const double ph = 51.2;
  const double bw = barWidth * ph;
  const double rowH = barRowHeight * ph;
  for (double time = 0; time < 6; time += 0.05) {
    const auto heights = barHeights(ph, 0, time);
    for (int i = 0; i < barCount; ++i) {
      EXPECT_GE(heights[i], std::max(bw, 0.12 * rowH) - kTolerance) << time;
      EXPECT_LE(heights[i], std::max(bw, 0.39 * waveformBars[i].weight * rowH) + kTolerance)
          << time;
    }
  }
}

}  // namespace
}  // namespace mervanto
