// Tests of aspect-fill scaling: the source part each picture size gives, and the
// pixels of pictures whose edges are marked.
#include "camera-helper/aspect_fill.h"

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "camera-helper/test_pictures.h"
#include "platform/memory_pixel_buffer.h"

namespace mervanto {
namespace {

struct SourceCase {
  const char* name;
  int sourceWidth, sourceHeight;
  PixelRect expected;
};

class AspectFillSourceTest : public testing::TestWithParam<SourceCase> {};

TEST_P(AspectFillSourceTest, TakesTheCentredPartThatCoversTheFrame) {
  const SourceCase& c = GetParam();
  EXPECT_EQ(aspectFillSource(c.sourceWidth, c.sourceHeight, 1280, 720), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, AspectFillSourceTest,
    testing::Values(
        // Scaled by 2/3 without crop.
        SourceCase{"FullHD", 1920, 1080, {0, 0, 1920, 1080}},
        SourceCase{"SameSize", 1280, 720, {0, 0, 1280, 720}},
        // Scaled by 2 to 1280 × 960: 120 frame rows cut at top and bottom, 60 of the source.
        SourceCase{"FourByThree", 640, 480, {0, 60, 640, 360}},
        // Scaled by 1: 120 rows cut at top and bottom.
        SourceCase{"TallerAtFrameWidth", 1280, 960, {0, 120, 1280, 720}},
        // Wider than the frame: the sides go, scaled by 720 / 1080.
        SourceCase{"UltraWide", 2560, 1080, {320, 0, 1920, 1080}},
        // Portrait: scaled by 1280 / 720, 405 source rows kept of 1280.
        SourceCase{"Portrait", 720, 1280, {0, 437, 720, 405}},
        SourceCase{"OnePixel", 1, 1, {0, 0, 1, 1}}, SourceCase{"NoPixels", 0, 480, {0, 0, 0, 0}}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

using namespace test_pictures;

struct ScaleCase {
  const char* name;
  int width, height, cutRows, band;
};

class ScaleAspectFillTest : public testing::TestWithParam<ScaleCase> {};

TEST_P(ScaleAspectFillTest, TheMarkedEdgesOfTheKeptPartLieOnTheFramesEdges) {
  const ScaleCase& c = GetParam();
  const MemoryPixelBuffer picture = markedPicture(c.width, c.height, c.cutRows, c.band);
  MemoryPixelBuffer frame(1280, 720);
  ASSERT_TRUE(scaleAspectFill(picture, frame));
  expectMarkedEdges(frame);
}

INSTANTIATE_TEST_SUITE_P(Pictures, ScaleAspectFillTest,
                         testing::Values(ScaleCase{"FullHDFillsWithoutCrop", 1920, 1080, 0, 3},
                                         ScaleCase{"FourByThreeLoses60SourceRowsEachSide", 640, 480,
                                                   60, 2}),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST(AspectFillBuffersTest, KeepsTheTargetsRowStride) {
  MemoryPixelBuffer picture(4, 2);
  fill(picture, 0, 0, 4, 2, kWhite);
  struct Padded : MemoryPixelBuffer {
    Padded() : MemoryPixelBuffer(8, 2) {}
    int width() const override { return 4; }
  } frame;
  ASSERT_TRUE(scaleAspectFill(picture, frame));
  EXPECT_EQ(at(frame, 3, 1), kWhite);
  EXPECT_EQ(at(frame, 4, 0), (Bgra{0, 0, 0, 0})) << "the row's padding stays";
}

TEST(AspectFillBuffersTest, AnEmptyPictureLeavesTheFrame) {
  MemoryPixelBuffer picture(0, 0);
  MemoryPixelBuffer frame(4, 4);
  EXPECT_FALSE(scaleAspectFill(picture, frame));
  EXPECT_EQ(at(frame, 0, 0), (Bgra{0, 0, 0, 0}));
}

}  // namespace
}  // namespace mervanto
