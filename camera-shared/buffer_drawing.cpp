// A cairo image surface over a pixel buffer's bytes, for one drawing at a time.
#include "camera-shared/buffer_drawing.h"

#include <cairo.h>

#include <cstddef>

namespace mervanto {

// Checks the buffer's geometry first, then wraps its bytes in a temporary cairo surface and lends
// the caller's callback a context on it, so the drawing lands in the buffer without a copy.
bool drawInPixelBuffer(PixelBuffer& buffer, const std::function<void(cairo_t*)>& draw) {
  uint8_t* bytes = buffer.mutableBytes();
  const int width = buffer.width();
  const int height = buffer.height();
  const int stride = buffer.bytesPerRow();
  if (!bytes || width <= 0 || height <= 0 ||
      stride < cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width) ||
      buffer.dataSize() < static_cast<size_t>(stride) * static_cast<size_t>(height)) {
    return false;
  }
  cairo_surface_t* surface =
      cairo_image_surface_create_for_data(bytes, CAIRO_FORMAT_ARGB32, width, height, stride);
  cairo_t* context = cairo_create(surface);
  bool drawn = false;
  if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS &&
      cairo_status(context) == CAIRO_STATUS_SUCCESS) {
    draw(context);
    cairo_surface_flush(surface);
    drawn = true;
  }
  // Both handles are released after a failure too, since cairo reports errors through an error
  // object and not a null pointer.
  cairo_destroy(context);
  cairo_surface_destroy(surface);
  return drawn;
}

}  // namespace mervanto
