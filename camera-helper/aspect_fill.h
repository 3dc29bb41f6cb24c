// Aspect-fill scaling with a centred crop: a camera picture of any size made to
// cover a frame of fixed size, the overflow cut equally on both sides.
#pragma once

#include "platform/pixel_buffer.h"

namespace mervanto {

// A rectangle of whole pixels, origin at the top-left corner.
struct PixelRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const PixelRect&) const = default;
};

// The centred part of a `sourceWidth` × `sourceHeight` picture that, scaled by
// s = max(width / sourceWidth, height / sourceHeight), covers a `width` × `height`
// frame exactly: width / s × height / s source pixels, rounded to whole pixels.
// Empty when either size is not positive.
PixelRect aspectFillSource(int sourceWidth, int sourceHeight, int width, int height);

// Scales the aspect-fill part of `source` onto the whole of `target` with bilinear
// filtering; only that part is read, so nothing is scaled that the crop would cut.
// Both are BGRA. False, with `target` untouched, when a buffer's memory does not
// hold its pixels.
bool scaleAspectFill(const PixelBuffer& source, PixelBuffer& target);

}  // namespace mervanto
