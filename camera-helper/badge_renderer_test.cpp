// Tests of the badge drawn on a 1280 × 720 frame, checked by its pixels: the pill's
// place and colour, the mark, the bars' heights, a long name cut with an ellipsis, and
// the picture left untouched around the badge.
#include "camera-helper/badge_renderer.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "camera-helper/badge_geometry.h"
#include "camera-shared/font_set.h"

// Pango's font thread loads the system's default font configuration once per
// process, and fontconfig keeps part of what it parsed there unreachable. That
// memory is fontconfig's own; the leak checker of sanitizer builds is told so.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}

namespace mervanto {
namespace {

using namespace BadgeGeometry;

constexpr int W = 1280;
constexpr int H = 720;

struct Rgb {
  int red, green, blue;
  int luma() const { return (red + green + blue) / 3; }
  bool operator==(const Rgb&) const = default;
};

// One camera frame, 32-bit BGRA (cairo's ARGB32 on little-endian), opaque.
class Frame {
 public:
  // `patterned` fills the frame with a picture that differs from pixel to pixel.
  Frame(int width = W, int height = H, bool patterned = false)
      : width_(width),
        height_(height),
        surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height)) {
    unsigned char* data = cairo_image_surface_get_data(surface_);
    const int stride = cairo_image_surface_get_stride(surface_);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        unsigned char* p = data + static_cast<size_t>(y) * stride + 4 * x;
        p[0] = patterned ? static_cast<unsigned char>(x * 7 + y) : 0;
        p[1] = patterned ? static_cast<unsigned char>(y * 3) : 0;
        p[2] = patterned ? static_cast<unsigned char>(x + y * 5) : 0;
        p[3] = 255;
      }
    }
    cairo_surface_mark_dirty(surface_);
  }
  ~Frame() { cairo_surface_destroy(surface_); }
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;

  void draw(const std::string& appName, double level, double time, const FontSet* fonts) {
    BadgeRenderer renderer(appName);
    draw(renderer, level, time, fonts);
  }
  // Draws with `renderer`, as a feeder draws frame after frame.
  void draw(BadgeRenderer& renderer, double level, double time, const FontSet* fonts) {
    cairo_t* context = cairo_create(surface_);
    renderer.draw(context, width_, height_, level, time, fonts);
    cairo_destroy(context);
    cairo_surface_flush(surface_);
  }

  Rgb at(int x, int y) const {
    const unsigned char* p = cairo_image_surface_get_data(surface_) +
                             static_cast<size_t>(y) * cairo_image_surface_get_stride(surface_) +
                             4 * x;
    EXPECT_EQ(p[3], 255) << "at " << x << "," << y;
    return {p[2], p[1], p[0]};
  }

  bool sameAs(const Frame& other) const {
    size_t size = static_cast<size_t>(cairo_image_surface_get_stride(surface_)) * height_;
    return std::memcmp(cairo_image_surface_get_data(surface_),
                       cairo_image_surface_get_data(other.surface_), size) == 0;
  }

 private:
  int width_;
  int height_;
  cairo_surface_t* surface_;
};

// The frame's row of a height measured upwards from the bottom.
int rowOf(double up) {
  return static_cast<int>(std::floor(H - up));
}

// Columns of `row` where `drawn` differs from `before`: the first and the last.
std::pair<int, int> changedSpan(const Frame& drawn, const Frame& before, int row) {
  int first = -1, last = -1;
  for (int x = 0; x < W; ++x) {
    if (drawn.at(x, row) == before.at(x, row)) continue;
    if (first < 0) first = x;
    last = x;
  }
  return {first, last};
}

// Rows of column `x` brighter than half-way between the pill and a bar.
int brightRows(const Frame& frame, int x) {
  int count = 0;
  for (int y = 0; y < H; ++y)
    count += frame.at(x, y).luma() > 128;
  return count;
}

void expectColor(Rgb actual, Rgb expected, const std::string& what) {
  EXPECT_NEAR(actual.red, expected.red, 1) << what;
  EXPECT_NEAR(actual.green, expected.green, 1) << what;
  EXPECT_NEAR(actual.blue, expected.blue, 1) << what;
}

// Grey 0.1 at alpha 0.76 over a channel value.
int overPill(int channel) {
  return static_cast<int>(std::lround(0.1 * 0.76 * 255 + 0.24 * channel));
}

class BadgeRendererTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    fonts_ = FontSet::load().release();
    ASSERT_NE(fonts_, nullptr) << "the URW base fonts are not installed";
  }
  static void TearDownTestSuite() {
    delete fonts_;
    fonts_ = nullptr;
  }
  static FontSet* fonts_;

  const Metrics metrics_ = metrics(W, H);
  const double ph_ = metrics_.pillHeight;
};

FontSet* BadgeRendererTest::fonts_ = nullptr;

TEST_F(BadgeRendererTest, ThePillWithTheMarkSitsWhereTheGeometrySaysOverAnUntouchedPicture) {
  Frame before(W, H, true);
  Frame frame(W, H, true);
  frame.draw("Mervanto", 0.5, 1.0, fonts_);
  const Rect pill = pillRect(W, H, logoWidth(ph_));  // about 590.97 to 689.03, 62.42 up

  // Across the middle the pill reaches from one round end to the other.
  auto [left, right] = changedSpan(frame, before, rowOf(pill.midY()));
  EXPECT_EQ(left, static_cast<int>(std::floor(pill.minX())));
  EXPECT_EQ(right, static_cast<int>(std::ceil(pill.maxX())) - 1);
  // From top to bottom, in the free space between the mark and the bars.
  const int column = static_cast<int>(pill.minX() + paddingX * ph_ + logoWidth(ph_) + 8);
  int top = -1, bottom = -1;
  for (int y = 0; y < H; ++y) {
    if (frame.at(column, y) == before.at(column, y)) continue;
    if (top < 0) top = y;
    bottom = y;
  }
  EXPECT_EQ(top, rowOf(pill.y + pill.height));
  EXPECT_EQ(bottom, rowOf(pill.y));

  // The pill's colour over the picture there.
  const int row = rowOf(pill.midY());
  const Rgb under = before.at(column, row);
  expectColor(frame.at(column, row),
              {overPill(under.red), overPill(under.green), overPill(under.blue)}, "pill");

  // The mark, opaque in its colour, in the middle of its box.
  const double scale = logoHeight * ph_ / markHeight;
  const int markX = static_cast<int>(pill.minX() + paddingX * ph_ + 84 * scale);
  const int markRow = rowOf(pill.midY() + logoHeight * ph_ / 2 - 180 * scale);
  expectColor(frame.at(markX, markRow), {68, 105, 252}, "mark");

  // Nothing outside the pill's box changes.
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) {
      const bool inPill = x >= left && x <= right && y >= top && y <= bottom;
      if (!inPill && !(frame.at(x, y) == before.at(x, y))) {
        ADD_FAILURE() << "pixel " << x << "," << y << " changed outside the pill";
        return;
      }
    }
  }
}

TEST_F(BadgeRendererTest, TheProductWordInAnyCaseShowsTheMark) {
  Frame expected;
  expected.draw("Mervanto", 0.3, 2.0, fonts_);
  for (const char* name : {"MERVANTO", "mervanto", "mErVaNtO"}) {
    Frame frame;
    frame.draw(name, 0.3, 2.0, fonts_);
    EXPECT_TRUE(frame.sameAs(expected)) << name;
  }
  // Anything more is a name, drawn as text in a wider pill.
  Frame named;
  named.draw("Mervanto Notes", 0.3, 2.0, fonts_);
  EXPECT_FALSE(named.sameAs(expected));
}

struct BarsCase {
  double level, time;
};

TEST_F(BadgeRendererTest, BarsHaveTheirHeightsCentredInThePill) {
  const Rect pill = pillRect(W, H, logoWidth(ph_));
  const double bw = barWidth * ph_;
  const double xBars = pill.minX() + paddingX * ph_ + logoWidth(ph_) + innerGap * ph_;
  for (BarsCase bars : {BarsCase{0, 0}, BarsCase{0, 1.7}, BarsCase{1, 0}, BarsCase{1, 0.35}}) {
    Frame frame;
    frame.draw("Mervanto", bars.level, bars.time, fonts_);
    const auto heights = barHeights(ph_, bars.level, bars.time);
    for (int i = 0; i < barCount; ++i) {
      const int x = static_cast<int>(xBars + (2 * i + 0.5) * bw);
      const std::string what = "bar " + std::to_string(i) + " at level " +
                               std::to_string(bars.level) + ", time " + std::to_string(bars.time);
      EXPECT_NEAR(brightRows(frame, x), heights[i], 1.5) << what;
      // Within the bar's bounds: nothing bright above or below it, centred on the pill.
      const int top = rowOf(pill.midY() + heights[i] / 2);
      const int bottom = rowOf(pill.midY() - heights[i] / 2);
      EXPECT_LT(frame.at(x, top - 1).luma(), 128) << what;
      EXPECT_LT(frame.at(x, bottom + 1).luma(), 128) << what;
      EXPECT_GT(frame.at(x, rowOf(pill.midY())).luma(), 200) << what;
      // The gap after each bar shows the pill.
      EXPECT_LT(frame.at(static_cast<int>(xBars + (2 * i + 1.5) * bw), rowOf(pill.midY())).luma(),
                128)
          << what;
    }
  }
}

TEST_F(BadgeRendererTest, LevelsOutOfRangeDrawLikeTheNearestEnd) {
  Frame loud, louder, silent, negative;
  loud.draw("Mervanto", 1, 0.35, fonts_);
  louder.draw("Mervanto", 5, 0.35, fonts_);
  silent.draw("Mervanto", 0, 0.35, fonts_);
  negative.draw("Mervanto", -1, 0.35, fonts_);
  EXPECT_TRUE(louder.sameAs(loud));
  EXPECT_TRUE(negative.sameAs(silent));
  EXPECT_FALSE(loud.sameAs(silent));
}

// The pill's width measured across its middle.
int pillWidthOf(const Frame& frame) {
  const Frame before;
  const Rect pill = pillRect(W, H, 0);
  auto [left, right] = changedSpan(frame, before, rowOf(pill.midY()));
  EXPECT_GE(left, 0);
  // Centred: as much left of the middle as right of it.
  EXPECT_NEAR(left + right + 1, W, 1.5);
  return right - left + 1;
}

// The ink of the name: bright pixels between the pill's start and the bars.
struct Ink {
  int left = W, right = -1, top = H, bottom = -1;
};

Ink textInk(const Frame& frame, int fromColumn, int toColumn, int fromRow, int toRow) {
  Ink ink;
  for (int y = fromRow; y < toRow; ++y) {
    for (int x = fromColumn; x < toColumn; ++x) {
      if (frame.at(x, y).luma() < 128) continue;
      ink.left = std::min(ink.left, x);
      ink.right = std::max(ink.right, x);
      ink.top = std::min(ink.top, y);
      ink.bottom = std::max(ink.bottom, y);
    }
  }
  return ink;
}

TEST_F(BadgeRendererTest, ALongNameIsCutWithAnEllipsisToTheMaximumWidth) {
  const std::string longName = "Transcribed by an application with a very long name indeed";
  Frame frame;
  frame.draw(longName, 0, 0, fonts_);
  const int width = pillWidthOf(frame);
  EXPECT_NEAR(width, metrics_.maxPillWidth, 1.5);

  // The name ends in three dots: its last columns hold ink only in a thin band at the
  // baseline, while the whole name is much taller.
  const Rect pill = pillRect(W, H, maxLeadingWidth(metrics_));
  const int pillTop = rowOf(pill.y + pill.height);
  const int pillBottom = rowOf(pill.y);
  const int textStart = static_cast<int>(pill.minX() + paddingX * ph_) - 1;
  const int textEnd = static_cast<int>(pill.minX() + paddingX * ph_ + maxLeadingWidth(metrics_));
  const Ink whole = textInk(frame, textStart, textEnd, pillTop, pillBottom);
  ASSERT_GE(whole.right, 0);
  const double size = fontSize * ph_;
  EXPECT_GT(whole.bottom - whole.top + 1, 0.6 * size);
  // Walking left from the name's end: three low dots before the first tall glyph.
  int dots = 0;
  bool inDot = false;
  for (int x = whole.right; x >= textStart; --x) {
    const Ink column = textInk(frame, x, x + 1, pillTop, pillBottom);
    const bool inked = column.right >= 0;
    if (inked && column.bottom - column.top + 1 > 0.2 * size) break;
    if (inked) {
      EXPECT_GT(column.top, whole.top + 0.5 * size) << "a dot in the upper half";
    }
    if (inked && !inDot) ++dots;
    inDot = inked;
  }
  EXPECT_EQ(dots, 3);
}

TEST_F(BadgeRendererTest, ShortNamesWidenThePillByTheirWidthUncut) {
  Frame shorter, longer;
  shorter.draw("Acme", 0, 0, fonts_);
  longer.draw("Acme Meeting Notes", 0, 0, fonts_);
  const int shortWidth = pillWidthOf(shorter);
  const int longWidth = pillWidthOf(longer);
  const double empty = pillWidth(ph_, 0);
  EXPECT_GT(shortWidth, empty + 0.5 * fontSize * ph_);
  EXPECT_GT(longWidth, shortWidth + 3 * fontSize * ph_);
  EXPECT_LT(longWidth, metrics_.maxPillWidth - 10);
  // The name starts after the padding and sits about the pill's middle.
  const double size = fontSize * ph_;
  const Rect pill = pillRect(W, H, shortWidth - pillWidth(ph_, 0));
  const double x0 = pill.minX() + paddingX * ph_;
  const Ink ink = textInk(shorter, static_cast<int>(pill.minX()), static_cast<int>(x0 + 3 * size),
                          rowOf(pill.y + pill.height), rowOf(pill.y));
  ASSERT_GE(ink.right, 0);
  EXPECT_NEAR(ink.left, x0, 2);
  EXPECT_NEAR((ink.top + ink.bottom + 1) / 2.0, H - pill.midY(), 0.2 * size);
  EXPECT_GT(ink.bottom - ink.top + 1, 0.6 * size);
  // Without fonts the name takes no room.
  Frame bare;
  bare.draw("Acme", 0, 0, nullptr);
  EXPECT_NEAR(pillWidthOf(bare), empty, 1.5);
}

// --- the name laid out once per change, and never longer than can be shown ---

// `count` copies of `word`.
std::string repeated(const std::string& word, size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i)
    text += word;
  return text;
}

TEST_F(BadgeRendererTest, ANameIsLaidOutOncePerChangeOfNameOrFrameSize) {
  BadgeRenderer renderer("Acme Notes");
  Frame frame;
  for (int i = 0; i < 30; ++i)
    frame.draw(renderer, 0.5, i / 30.0, fonts_);
  EXPECT_EQ(renderer.nameLayouts(), 1);
  // The line kept draws exactly what a fresh one draws.
  Frame fresh, again;
  fresh.draw("Acme Notes", 0.5, 2.0, fonts_);
  again.draw(renderer, 0.5, 2.0, fonts_);
  EXPECT_TRUE(again.sameAs(fresh));
  EXPECT_EQ(renderer.nameLayouts(), 1);

  renderer.setAppName("Acme Notes");  // the same name: no change
  frame.draw(renderer, 0.5, 1.0, fonts_);
  EXPECT_EQ(renderer.nameLayouts(), 1);
  renderer.setAppName("Other Notes");
  for (int i = 0; i < 3; ++i)
    frame.draw(renderer, 0.5, i / 30.0, fonts_);
  EXPECT_EQ(renderer.nameLayouts(), 2);
  Frame freshOther, other;
  freshOther.draw("Other Notes", 0.5, 2.0, fonts_);
  other.draw(renderer, 0.5, 2.0, fonts_);
  EXPECT_TRUE(other.sameAs(freshOther));

  // Another frame size lays it out for that size.
  Frame large(1920, 1080);
  large.draw(renderer, 0.5, 0, fonts_);
  large.draw(renderer, 0.5, 0.1, fonts_);
  EXPECT_EQ(renderer.nameLayouts(), 3);
  // The mark is no text; without fonts nothing is laid out.
  renderer.setAppName("mervanto");
  frame.draw(renderer, 0.5, 0, fonts_);
  renderer.setAppName("Acme Notes");
  frame.draw(renderer, 0.5, 0, nullptr);
  EXPECT_EQ(renderer.nameLayouts(), 3);
  frame.draw(renderer, 0.5, 0, fonts_);
  EXPECT_EQ(renderer.nameLayouts(), 4);
  EXPECT_EQ(renderer.laidOutText(), "Acme Notes");
}

TEST_F(BadgeRendererTest, ASixtyThousandCharacterNameIsCutBeforeItIsLaidOut) {
  const std::string huge = repeated("Acme ", 12000);
  ASSERT_EQ(huge.size(), 60000u);
  BadgeRenderer renderer(huge);
  Frame frame;
  frame.draw(renderer, 0, 0, fonts_);
  const size_t keep = maxNameCodePoints(metrics_);
  ASSERT_EQ(keep, 116u);
  EXPECT_EQ(renderer.laidOutText(), huge.substr(0, keep) + "\u2026");
  EXPECT_EQ(renderer.nameLayouts(), 1);
  EXPECT_EQ(renderer.appName(), huge) << "only the drawing is cut";

  // What is shown is what the name shows uncut: its start with an ellipsis at the
  // maximum width, as for any name too wide for its room.
  Frame shorter;
  shorter.draw(repeated("Acme ", 12), 0, 0, fonts_);
  EXPECT_TRUE(frame.sameAs(shorter));
  EXPECT_NEAR(pillWidthOf(frame), metrics_.maxPillWidth, 1.5);
}

TEST_F(BadgeRendererTest, ANameThatCanBeShownWholeIsLaidOutAsGiven) {
  for (const std::string& name :
       {std::string("Acme Meeting Notes"), repeated("i", 116), repeated("\u00e9", 116)}) {
    BadgeRenderer renderer(name);
    Frame frame;
    frame.draw(renderer, 0, 0, fonts_);
    EXPECT_EQ(renderer.laidOutText(), name);
  }
  // One code point more is cut, at a code point, never inside a UTF-8 sequence.
  BadgeRenderer renderer(repeated("\u00e9", 117));
  Frame frame;
  frame.draw(renderer, 0, 0, fonts_);
  EXPECT_EQ(renderer.laidOutText(), repeated("\u00e9", 116) + "\u2026");
}

TEST_F(BadgeRendererTest, AFrameWiderThanTheWidestTileDrawsThePillPartlyBelowIt) {
  // 2560 × 1080: the bottom inset is negative, so the pill's lower part is cut off.
  const int width = 2560, height = 1080;
  Frame before(width, height, true);
  Frame frame(width, height, true);
  frame.draw("Mervanto", 1, 0, fonts_);
  const Rect pill = pillRect(width, height, logoWidth(metrics(width, height).pillHeight));
  ASSERT_LT(pill.y, 0);
  ASSERT_GT(pill.y + pill.height, 0);
  const int column = static_cast<int>(pill.minX() + pill.width / 2);
  EXPECT_FALSE(frame.at(column, height - 1) == before.at(column, height - 1));
  const int aboveRow = static_cast<int>(std::floor(height - (pill.y + pill.height))) - 2;
  EXPECT_TRUE(frame.at(column, aboveRow) == before.at(column, aboveRow));
}

}  // namespace
}  // namespace mervanto
