// Where the transcription badge goes in a frame and how large its parts are: pure
// functions of the frame size, the leading element's width, the level and the time.
#pragma once

#include <array>
#include <cstddef>

namespace mervanto::BadgeGeometry {

// Lengths are fractions of the pill height unless noted.
inline constexpr double narrowestTileAspect = 0.45;  // width / height
inline constexpr double widestTileAspect = 2.125;    // width / height
inline constexpr double safeMargin = 0.02;           // of the frame height, on each side
inline constexpr double bottomMargin = 0.005;        // of the frame height
inline constexpr double pillHeight = 0.04;           // of the frame width
inline constexpr double paddingX = 0.36;
inline constexpr double innerGap = 0.34;
inline constexpr double logoHeight = 0.52;
inline constexpr double fontSize = 0.36;
inline constexpr double barWidth = 0.06;  // the gap between bars is the same
inline constexpr double barRowHeight = 0.42;
inline constexpr int barCount = 5;
inline constexpr double markWidth = 168;  // design box of the mark's outline
inline constexpr double markHeight = 277;
// The narrowest advance a shown character of a name is counted with, as a fraction
// of the font size. The printing characters of the pinned faces are wider (a period
// or an apostrophe about a fifth of the size), so a name's text room never shows
// more characters than this allows.
inline constexpr double narrowestAdvance = 0.1;
// A bound on the code points a name may keep whatever the frame.
inline constexpr size_t nameCodePointsCeiling = 4096;

// A rectangle with its origin at the bottom-left corner of the frame, y upwards.
struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  double minX() const { return x; }
  double maxX() const { return x + width; }
  double midY() const { return y + height / 2; }
};

struct Metrics {
  double pillHeight = 0;
  double bottomInset = 0;
  double maxPillWidth = 0;
};

// One bar of the level meter: how tall it may grow, how fast and where it starts.
struct WaveformBar {
  double weight;
  double speed;
  double phase;
};

// The bars from left to right: the middle one the tallest, the outer ones the shortest.
inline constexpr std::array<WaveformBar, barCount> waveformBars{{
    {0.36, 8.4, 0.4},
    {0.7, 11.2, 1.3},
    {1.0, 13.6, 2.1},
    {0.7, 9.7, 0.8},
    {0.36, 12.4, 1.9},
}};

// The part of a frame that stays visible whichever tile aspect between the narrowest
// and the widest a call application crops it to. Not clamped: frames outside that
// range give negative insets.
Rect safeRect(double width, double height);

Metrics metrics(double width, double height);

double logoWidth(double pillHeight);
double barsWidth(double pillHeight);
double pillWidth(double pillHeight, double leadingWidth);
double maxLeadingWidth(const Metrics& metrics);

// The most code points of a name that the badge of a frame with `metrics` can ever
// show: its text room (maxLeadingWidth) over the narrowest advance at the frame's
// font size, rounded up; at least 1 and at most nameCodePointsCeiling. 1280 × 720:
// 213.28 / 1.8432, so 116.
size_t maxNameCodePoints(const Metrics& metrics);

// Horizontally centred, its lower edge the bottom inset above the frame's bottom. Not
// limited to the maximum pill width: only a text leading element is.
Rect pillRect(double width, double height, double leadingWidth);

// The heights of the five bars for a pill height, an audio level (clamped to 0…1; a
// negative or non-number level counts as 0) and a running time in seconds.
std::array<double, barCount> barHeights(double pillHeight, double level, double time);

}  // namespace mervanto::BadgeGeometry
