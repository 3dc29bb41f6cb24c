// Aspect-fill scaling on libyuv's ARGB scaler (ARGB there is BGRA in memory).
#include "camera-helper/aspect_fill.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include <libyuv/scale_argb.h>

namespace mervanto {
namespace {

bool holdsPixels(const PixelBuffer& buffer) {
  return buffer.bytes() && buffer.width() > 0 && buffer.height() > 0 &&
         buffer.bytesPerRow() >= 4 * buffer.width() &&
         buffer.dataSize() >=
             static_cast<size_t>(buffer.bytesPerRow()) * static_cast<size_t>(buffer.height());
}

}  // namespace

PixelRect aspectFillSource(int sourceWidth, int sourceHeight, int width, int height) {
  if (sourceWidth <= 0 || sourceHeight <= 0 || width <= 0 || height <= 0) return {};
  const double scale = std::max(static_cast<double>(width) / sourceWidth,
                                static_cast<double>(height) / sourceHeight);
  const int cropWidth = std::clamp(static_cast<int>(std::lround(width / scale)), 1, sourceWidth);
  const int cropHeight = std::clamp(static_cast<int>(std::lround(height / scale)), 1, sourceHeight);
  return {(sourceWidth - cropWidth) / 2, (sourceHeight - cropHeight) / 2, cropWidth, cropHeight};
}

bool scaleAspectFill(const PixelBuffer& source, PixelBuffer& target) {
  if (!holdsPixels(source) || !holdsPixels(target) || !target.mutableBytes()) return false;
  const PixelRect crop =
      aspectFillSource(source.width(), source.height(), target.width(), target.height());
  const uint8_t* origin = source.bytes() + static_cast<size_t>(crop.y) * source.bytesPerRow() +
                          static_cast<size_t>(crop.x) * 4;
  return libyuv::ARGBScale(origin, source.bytesPerRow(), crop.width, crop.height,
                           target.mutableBytes(), target.bytesPerRow(), target.width(),
                           target.height(), libyuv::kFilterBilinear) == 0;
}

}  // namespace mervanto
