// Drawing of the simulated cameras' test picture.
#include "platform/simdesk/test_picture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace mervanto::simdesk {

namespace {

// Paints a BGRA frame in layers, each over the last: bars, black square, border and finally the
// camera's mark. The result depends on the buffer's size, the UID and the time alone, so equal
// inputs give equal pixels. Colours are listed as blue, green, red, alpha, which makes {0, 255,
// 255, 255} yellow.
constexpr std::array<BgraPixel, 8> kBars{{{255, 255, 255, 255},
                                          {0, 255, 255, 255},
                                          {255, 255, 0, 255},
                                          {0, 255, 0, 255},
                                          {255, 0, 255, 255},
                                          {0, 0, 255, 255},
                                          {255, 0, 0, 255},
                                          {64, 64, 64, 255}}};

// Fills x0 up to but not including x1, and y likewise. Clipping comes first, so callers may pass
// rectangles that reach past the buffer; one wholly outside leaves the loops empty.
void fill(PixelBuffer& buffer, int x0, int y0, int x1, int y1, BgraPixel colour) {
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  x1 = std::min(x1, buffer.width());
  y1 = std::min(y1, buffer.height());
  for (int y = y0; y < y1; ++y) {
    uint8_t* row = buffer.mutableBytes() + size_t(y) * size_t(buffer.bytesPerRow());
    for (int x = x0; x < x1; ++x)
      std::memcpy(row + size_t(x) * 4, &colour, 4);
  }
}

}  // namespace

BgraPixel cameraMarkColour(const std::string& uid) {
  uint32_t hash = 2166136261u;
  // Reading the bytes as unsigned keeps values from 0x80 up from being sign-extended into the
  // hash.
  for (unsigned char c : uid) {
    hash ^= c;
    hash *= 16777619u;
  }
  return BgraPixel{uint8_t(hash & 0xff), uint8_t((hash >> 8) & 0xff), uint8_t((hash >> 16) & 0xff),
                   255};
}

void drawTestPicture(PixelBuffer& buffer, const std::string& uid, double seconds) {
  const int width = buffer.width(), height = buffer.height();
  if (width <= 0 || height <= 0) return;
  // The bars slide a quarter of the width per second; one row is drawn and copied.
  const int offset = static_cast<int>(std::fmod(std::max(seconds, 0.0) * width / 4.0, width));
  uint8_t* first = buffer.mutableBytes();
  for (int x = 0; x < width; ++x) {
    // With width 640 and offset 160, x = 0 gives 160 * 8 / 640 = bar 2, and x = 480 wraps round to
    // bar 0. The remainder is below width, so the index stays below 8.
    size_t bar = size_t((int64_t(x + offset) % width) * 8 / width);
    std::memcpy(first + size_t(x) * 4, &kBars[bar], 4);
  }
  for (int y = 1; y < height; ++y) {
    std::memcpy(first + size_t(y) * size_t(buffer.bytesPerRow()), first, size_t(width) * 4);
  }
  const int side = std::max(height / 6, 1);
  // At least 1, because the next line divides by it and the square can be as wide as a narrow
  // picture.
  const int travel = std::max(width - side, 1);
  // Twice the bars' speed, starting again at the left: for 640 by 480, travel is 560, so offset
  // 300 gives 600 % 560 = 40.
  const int squareX = (offset * 2) % travel;
  const int squareY = (height - side) / 2;
  fill(buffer, squareX, squareY, squareX + side, squareY + side, BgraPixel{0, 0, 0, 255});
  const int b = kTestPictureBorder;
  fill(buffer, 0, 0, width, b, kTestPictureBorderColour);
  fill(buffer, 0, height - b, width, height, kTestPictureBorderColour);
  fill(buffer, 0, 0, b, height, kTestPictureBorderColour);
  fill(buffer, width - b, 0, width, height, kTestPictureBorderColour);
  fill(buffer, b, b, b + kTestPictureMarkSide, b + kTestPictureMarkSide, cameraMarkColour(uid));
}

BgraPixel pixelAt(const PixelBuffer& buffer, int x, int y) {
  BgraPixel pixel;
  std::memcpy(&pixel, buffer.bytes() + size_t(y) * size_t(buffer.bytesPerRow()) + size_t(x) * 4, 4);
  return pixel;
}

}  // namespace mervanto::simdesk
