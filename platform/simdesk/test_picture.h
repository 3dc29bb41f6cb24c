// The moving test picture a simulated camera delivers: colour bars that slide with
// time, a black square that moves across them, an orange border that marks the
// edges, and a block near the top-left corner in a colour of the camera's own.
#pragma once

#include <cstdint>
#include <string>

#include "platform/pixel_buffer.h"

namespace mervanto::simdesk {

struct BgraPixel {
  uint8_t b = 0, g = 0, r = 0, a = 255;
  bool operator==(const BgraPixel&) const = default;
};

// The border: the outermost kTestPictureBorder rows and columns.
inline constexpr int kTestPictureBorder = 2;
inline constexpr BgraPixel kTestPictureBorderColour{0, 128, 255, 255};
// The camera's mark: a square of this side at (border, border).
inline constexpr int kTestPictureMarkSide = 16;

// The mark colour of camera `uid`: the low three bytes of the 32-bit FNV-1a hash of
// the UID as blue, green and red, opaque.
BgraPixel cameraMarkColour(const std::string& uid);

// Draws the picture of camera `uid` at `seconds` (any clock) into `buffer`, BGRA.
void drawTestPicture(PixelBuffer& buffer, const std::string& uid, double seconds);

// The pixel at (x, y) of a BGRA buffer.
BgraPixel pixelAt(const PixelBuffer& buffer, int x, int y);

}  // namespace mervanto::simdesk
