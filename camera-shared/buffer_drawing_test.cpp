// Tests of drawing into a pixel buffer's own memory.
#include "camera-shared/buffer_drawing.h"

#include <cairo.h>

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "platform/memory_pixel_buffer.h"

namespace mervanto {
namespace {

// Rows wider than the picture, or memory that does not reach its last row.
class ShapedPixelBuffer : public PixelBuffer {
 public:
  // The size is independent of stride and height, so a test can describe rows that the memory does
  // not hold. Bytes start at zero, which lets a test spot stray writes.
  ShapedPixelBuffer(int width, int height, int bytesPerRow, size_t size)
      : width_(width), height_(height), bytesPerRow_(bytesPerRow), bytes_(size, 0) {}
  int width() const override { return width_; }
  int height() const override { return height_; }
  int bytesPerRow() const override { return bytesPerRow_; }
  size_t dataSize() const override { return bytes_.size(); }
  const uint8_t* bytes() const override { return bytes_.data(); }
  uint8_t* mutableBytes() override { return bytes_.data(); }

 private:
  int width_;
  int height_;
  int bytesPerRow_;
  std::vector<uint8_t> bytes_;
};

// Covers just pixel (1, 0), so a swapped axis or a bottom-left origin would put the red elsewhere.
void fillRed(cairo_t* context) {
  cairo_set_source_rgb(context, 1, 0, 0);
  cairo_rectangle(context, 1, 0, 1, 1);
  cairo_fill(context);
}

TEST(BufferDrawingTest, DrawsIntoTheBufferAsBgraFromTheTopLeft) {
  MemoryPixelBuffer buffer(4, 2);
  ASSERT_TRUE(drawInPixelBuffer(buffer, fillRed));
  const uint8_t* pixel = buffer.bytes() + 4;  // (1, 0)
  EXPECT_EQ((std::vector<uint8_t>{pixel[0], pixel[1], pixel[2], pixel[3]}),
            (std::vector<uint8_t>{0, 0, 255, 255}));
  EXPECT_EQ(buffer.bytes()[0], 0);
  // With 16-byte rows, 16 + 4 + 2 = 22 is the red byte of (1, 1), directly below the filled pixel.
  EXPECT_EQ(buffer.bytes()[4 * 4 + 4 + 2], 0) << "the second row stays untouched";
}

TEST(BufferDrawingTest, KeepsTheBuffersOwnRowStride) {
  // Two pixels need 8 bytes, so each 16-byte row ends in 8 bytes of padding. Were the stride taken
  // as 8, the second row would start at byte 8 and the blue would land there.
  ShapedPixelBuffer buffer(2, 2, 16, 32);
  ASSERT_TRUE(drawInPixelBuffer(buffer, [](cairo_t* context) {
    cairo_set_source_rgb(context, 0, 0, 1);
    cairo_rectangle(context, 0, 1, 1, 1);
    cairo_fill(context);
  }));
  EXPECT_EQ(buffer.bytes()[16], 255) << "blue of (0, 1) at the start of the second row";
  EXPECT_EQ(buffer.bytes()[8], 0) << "nothing in the first row's padding";
}

// The name becomes the test's suffix, so it must be unique and hold only letters, digits or
// underscores.
struct UnusableCase {
  const char* name;
  int width, height, bytesPerRow;
  size_t size;
};

class BufferDrawingUnusableTest : public testing::TestWithParam<UnusableCase> {};

TEST_P(BufferDrawingUnusableTest, DrawsNothing) {
  const UnusableCase& c = GetParam();
  ShapedPixelBuffer buffer(c.width, c.height, c.bytesPerRow, c.size);
  bool called = false;
  EXPECT_FALSE(drawInPixelBuffer(buffer, [&](cairo_t*) { called = true; }));
  EXPECT_FALSE(called);
}

// Each case fails a different check: 12 bytes are too few for four pixels although 64 bytes of
// data are plenty; 20 bytes fall short of 16 * 2 = 32; a width of 0 is refused despite enough
// data; and an empty vector is refused whether or not its data pointer is null.
INSTANTIATE_TEST_SUITE_P(Buffers, BufferDrawingUnusableTest,
                         testing::Values(UnusableCase{"RowsTooShort", 4, 2, 12, 64},
                                         UnusableCase{"DataTooShort", 4, 2, 16, 20},
                                         UnusableCase{"NoPixels", 0, 2, 16, 32},
                                         UnusableCase{"NoMemory", 4, 2, 16, 0}),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

}  // namespace
}  // namespace mervanto
