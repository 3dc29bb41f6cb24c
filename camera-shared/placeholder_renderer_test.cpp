// Tests of the placeholder card, checked by its pixels: colours, pictogram, two
// centred mirrored lines, shrinking to the width, and messages that draw no text.
#include "camera-shared/placeholder_renderer.h"

#include <cairo.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "camera-shared/font_set.h"
#include "camera-shared/placeholder_message.h"

// Pango's font thread loads the system's default font configuration once per
// process, and fontconfig keeps part of what it parsed there unreachable. That
// memory is fontconfig's own; the leak checker of sanitizer builds is told so.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}

namespace mervanto {
namespace {

constexpr int W = 1280;
constexpr int H = 720;

struct Rgb {
  int red, green, blue;
  int luma() const { return (red + green + blue) / 3; }
};

// One drawn frame, 32-bit BGRA (cairo's ARGB32 on little-endian), premultiplied.
class Frame {
 public:
  Frame() : surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, W, H)) {}
  ~Frame() { cairo_surface_destroy(surface_); }
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;

  void draw(const std::optional<std::string>& message, const FontSet* fonts) {
    cairo_t* context = cairo_create(surface_);
    PlaceholderRenderer::draw(context, W, H, message, fonts);
    cairo_destroy(context);
    cairo_surface_flush(surface_);
  }

  Rgb at(int x, int y) const {
    const unsigned char* row = cairo_image_surface_get_data(surface_) +
                               static_cast<size_t>(y) * cairo_image_surface_get_stride(surface_);
    const unsigned char* p = row + 4 * x;
    EXPECT_EQ(p[3], 255) << "at " << x << "," << y;
    return {p[2], p[1], p[0]};
  }

  bool sameAs(const Frame& other) const {
    size_t size = static_cast<size_t>(cairo_image_surface_get_stride(surface_)) * H;
    return std::memcmp(cairo_image_surface_get_data(surface_),
                       cairo_image_surface_get_data(other.surface_), size) == 0;
  }

 private:
  cairo_surface_t* surface_;
};

// The ink of text: pixels clearly brighter than the background, in a band of rows.
struct Ink {
  int left = W, right = -1, top = H, bottom = -1, brightest = 0;
  bool empty() const { return right < 0; }
  double centreX() const { return (left + right + 1) / 2.0; }
  int rows() const { return bottom - top + 1; }
};

Ink inkIn(const Frame& frame, int fromRow, int toRow) {
  Ink ink;
  for (int y = fromRow; y < toRow; ++y) {
    for (int x = 0; x < W; ++x) {
      Rgb pixel = frame.at(x, y);
      if (pixel.luma() < 60) continue;
      ink.left = std::min(ink.left, x);
      ink.right = std::max(ink.right, x);
      ink.top = std::min(ink.top, y);
      ink.bottom = std::max(ink.bottom, y);
      ink.brightest = std::max(ink.brightest, pixel.luma());
    }
  }
  return ink;
}

// Bands of consecutive rows below the middle that hold ink.
std::vector<Ink> textLines(const Frame& frame) {
  std::vector<Ink> lines;
  int start = -1;
  for (int y = H / 2; y <= H; ++y) {
    bool inked = y < H && !inkIn(frame, y, y + 1).empty();
    if (inked && start < 0) start = y;
    if (!inked && start >= 0) {
      lines.push_back(inkIn(frame, start, y));
      start = -1;
    }
  }
  return lines;
}

void expectColor(Rgb actual, Rgb expected, const char* what) {
  EXPECT_NEAR(actual.red, expected.red, 1) << what;
  EXPECT_NEAR(actual.green, expected.green, 1) << what;
  EXPECT_NEAR(actual.blue, expected.blue, 1) << what;
}

const Rgb kBackground{20, 20, 26};
const Rgb kLight{191, 191, 199};

class PlaceholderRendererTest : public ::testing::Test {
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
};

FontSet* PlaceholderRendererTest::fonts_ = nullptr;

TEST_F(PlaceholderRendererTest, BackgroundAndPictogram) {
  Frame frame;
  frame.draw(std::nullopt, fonts_);
  expectColor(frame.at(0, 0), kBackground, "top-left corner");
  expectColor(frame.at(W - 1, H - 1), kBackground, "bottom-right corner");
  // Icon 144 × 97.92 px, its bottom edge 0.52·H from the bottom: rows 247.68 to 345.6.
  const double iconWidth = 0.2 * H, iconHeight = 0.68 * iconWidth;
  const int left = static_cast<int>((W - iconWidth) / 2);
  const int middleRow = static_cast<int>(H - 0.52 * H - iconHeight / 2);
  expectColor(frame.at(left, middleRow), kLight, "left edge of the body");
  expectColor(frame.at(W - 1 - left, middleRow), kLight, "right edge of the body");
  expectColor(frame.at(W / 2, static_cast<int>(H - 0.52 * H)), kLight, "bottom edge of the body");
  // The lens is a ring of diameter 0.5·ih around the body's centre, not filled.
  expectColor(frame.at(W / 2, middleRow), kBackground, "centre of the lens");
  expectColor(frame.at(static_cast<int>(W / 2 + 0.25 * iconHeight), middleRow), kLight,
              "lens ring");
  expectColor(frame.at(left - 8, middleRow), kBackground, "left of the body");
  // Nothing is drawn below the middle without a message.
  EXPECT_TRUE(textLines(frame).empty());
}

TEST_F(PlaceholderRendererTest, TwoCentredLinesTheSecondSmallerAndDimmer) {
  Frame frame;
  frame.draw(fallbackText(PlaceholderMessage::openApp, std::string("Mervanto")), fonts_);
  auto lines = textLines(frame);
  ASSERT_EQ(lines.size(), 2u);
  const Ink& first = lines[0];
  const Ink& second = lines[1];
  EXPECT_NEAR(first.centreX(), W / 2.0, 3);
  EXPECT_NEAR(second.centreX(), W / 2.0, 3);
  // The first line starts a little below 0.46·H from the bottom, i.e. below row 388.8.
  EXPECT_GT(first.top, 0.54 * H);
  EXPECT_LT(first.top, 0.54 * H + 0.045 * H);
  EXPECT_LT(second.rows(), first.rows());
  EXPECT_GT(second.top, first.bottom);
  EXPECT_NEAR(first.brightest, kLight.luma(), 2);
  EXPECT_NEAR(second.brightest, 141, 2);  // the dim colour, 0.55/0.55/0.58
}

TEST_F(PlaceholderRendererTest, TextIsMirroredLeftToRight) {
  // An "L" has its stem on the left; mirrored, the stem is on the right.
  Frame frame;
  frame.draw("L", fonts_);
  auto lines = textLines(frame);
  ASSERT_EQ(lines.size(), 1u);
  const Ink& ink = lines[0];
  auto columnInk = [&](int x) {
    int count = 0;
    for (int y = ink.top; y <= ink.bottom; ++y)
      count += frame.at(x, y).luma() >= 60;
    return count;
  };
  EXPECT_GT(columnInk(ink.right - 1), 2 * columnInk(ink.left + 1));
}

TEST_F(PlaceholderRendererTest, ALongFirstLineIsShrunkToTheWidth) {
  Frame frame;
  frame.draw(
      std::string("Open a desktop application with a very long name indeed to use this camera now, "
                  "please, and then come back here"),
      fonts_);
  auto lines = textLines(frame);
  ASSERT_EQ(lines.size(), 1u);
  int inkWidth = lines[0].right - lines[0].left + 1;
  EXPECT_LE(inkWidth, 0.9 * W + 2);
  EXPECT_GE(inkWidth, 0.85 * W);
  EXPECT_NEAR(lines[0].centreX(), W / 2.0, 3);
  // Shrunk below the normal size, so its rows are fewer than a short line's.
  Frame shortFrame;
  shortFrame.draw(std::string("Open a desktop application with a very long name"), fonts_);
  EXPECT_LT(lines[0].rows(), textLines(shortFrame)[0].rows());
}

TEST_F(PlaceholderRendererTest, MessagesWithoutTextDrawTheBareCard) {
  Frame bare;
  bare.draw(std::nullopt, fonts_);
  for (const char* message : {"", "\n", "\n\n\n"}) {
    Frame frame;
    frame.draw(std::string(message), fonts_);
    EXPECT_TRUE(frame.sameAs(bare)) << "message of " << std::strlen(message) << " line feeds";
  }
  Frame noFonts;
  noFonts.draw(std::string("Camera unavailable"), nullptr);
  EXPECT_TRUE(noFonts.sameAs(bare));
}

TEST_F(PlaceholderRendererTest, LeadingLineFeedsAreSkippedAndAFinalOneAddsNoLine) {
  Frame expected;
  expected.draw(std::string("Camera unavailable"), fonts_);
  Frame frame;
  frame.draw(std::string("\n\nCamera unavailable\n"), fonts_);
  EXPECT_TRUE(frame.sameAs(expected));
}

}  // namespace
}  // namespace mervanto
