// Pictures with marked edges and pixel access, for the tests of the camera helper's
// frames.
#pragma once

#include <cstddef>
#include <cstdint>

#include <gtest/gtest.h>

#include "platform/memory_pixel_buffer.h"

namespace mervanto::test_pictures {

struct Bgra {
  uint8_t b, g, r, a;
  bool operator==(const Bgra&) const = default;
};

inline constexpr Bgra kRed{0, 0, 255, 255};
inline constexpr Bgra kGreen{0, 255, 0, 255};
inline constexpr Bgra kBlue{255, 0, 0, 255};
inline constexpr Bgra kYellow{0, 255, 255, 255};
inline constexpr Bgra kCyan{255, 255, 0, 255};
inline constexpr Bgra kMagenta{255, 0, 255, 255};
inline constexpr Bgra kWhite{255, 255, 255, 255};

inline void put(PixelBuffer& buffer, int x, int y, Bgra colour) {
  uint8_t* pixel = buffer.mutableBytes() + static_cast<size_t>(y) * buffer.bytesPerRow() + 4 * x;
  pixel[0] = colour.b;
  pixel[1] = colour.g;
  pixel[2] = colour.r;
  pixel[3] = colour.a;
}

inline Bgra at(const PixelBuffer& buffer, int x, int y) {
  const uint8_t* pixel = buffer.bytes() + static_cast<size_t>(y) * buffer.bytesPerRow() + 4 * x;
  return {pixel[0], pixel[1], pixel[2], pixel[3]};
}

// Fills the rectangle from (x0, y0) up to, not including, (x1, y1).
inline void fill(PixelBuffer& buffer, int x0, int y0, int x1, int y1, Bgra colour) {
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      put(buffer, x, y, colour);
}

// Green, with `band` rows or columns at each edge of the part an aspect-fill crop
// keeps marked (yellow top, cyan bottom, magenta left, white right), and the
// `cutRows` rows that the crop cuts red above and blue below.
inline MemoryPixelBuffer markedPicture(int width, int height, int cutRows, int band) {
  MemoryPixelBuffer picture(width, height);
  fill(picture, 0, 0, width, height, kGreen);
  fill(picture, 0, 0, width, cutRows, kRed);
  fill(picture, 0, height - cutRows, width, height, kBlue);
  fill(picture, 0, cutRows, width, cutRows + band, kYellow);
  fill(picture, 0, height - cutRows - band, width, height - cutRows, kCyan);
  fill(picture, 0, cutRows + band, band, height - cutRows - band, kMagenta);
  fill(picture, width - band, cutRows + band, width, height - cutRows - band, kWhite);
  return picture;
}

// How many pixels of `frame` show the red or blue of a marked picture's cut rows.
inline int cutPixels(const PixelBuffer& frame) {
  int count = 0;
  for (int y = 0; y < frame.height(); ++y) {
    for (int x = 0; x < frame.width(); ++x) {
      const Bgra pixel = at(frame, x, y);
      const bool red = pixel.r > 128 && pixel.g < 64 && pixel.b < 64;
      const bool blue = pixel.b > 128 && pixel.g < 64 && pixel.r < 64;
      count += red || blue ? 1 : 0;
    }
  }
  return count;
}

// The pixel at (x, y) is `expected` but for the bilinear filter's rounding, which
// takes up to 2 off a full 255.
inline testing::AssertionResult looksLike(const PixelBuffer& frame, int x, int y, Bgra expected) {
  const Bgra actual = at(frame, x, y);
  auto near = [](int a, int b) { return a - b <= 3 && b - a <= 3; };
  if (near(actual.b, expected.b) && near(actual.g, expected.g) && near(actual.r, expected.r) &&
      near(actual.a, expected.a)) {
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure()
         << "(" << x << ", " << y << ") is BGRA " << int(actual.b) << " " << int(actual.g) << " "
         << int(actual.r) << " " << int(actual.a) << ", not " << int(expected.b) << " "
         << int(expected.g) << " " << int(expected.r) << " " << int(expected.a);
}

// The frame's edges and centre show the marked picture's kept part, whole.
inline void expectMarkedEdges(const PixelBuffer& frame) {
  const int w = frame.width();
  const int h = frame.height();
  EXPECT_TRUE(looksLike(frame, w / 2, 0, kYellow));
  EXPECT_TRUE(looksLike(frame, w / 2, h - 1, kCyan));
  EXPECT_TRUE(looksLike(frame, 0, h / 2, kMagenta));
  EXPECT_TRUE(looksLike(frame, w - 1, h / 2, kWhite));
  EXPECT_TRUE(looksLike(frame, w / 2, h / 2, kGreen));
  // The bands are no wider than scaled: the picture is not scaled more than needed.
  EXPECT_TRUE(looksLike(frame, w / 2, 8, kGreen));
  EXPECT_TRUE(looksLike(frame, w / 2, h - 9, kGreen));
  EXPECT_TRUE(looksLike(frame, 8, h / 2, kGreen));
  EXPECT_TRUE(looksLike(frame, w - 9, h / 2, kGreen));
  EXPECT_EQ(cutPixels(frame), 0);
}

}  // namespace mervanto::test_pictures
