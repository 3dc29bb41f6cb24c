// Drawing with cairo straight into the memory of a BGRA pixel buffer.
#pragma once

#include <functional>

#include "platform/pixel_buffer.h"

typedef struct _cairo cairo_t;

namespace mervanto {

// Runs `draw` with a context over `buffer`'s own memory (user space in pixels,
// origin at the top-left corner), then flushes the drawing into the buffer. cairo's
// ARGB32 in native order is the buffer's BGRA with premultiplied alpha on
// little-endian machines. False, without calling `draw`, when the buffer's memory
// cannot be wrapped (no bytes, too short rows, too little data) or cairo fails.
bool drawInPixelBuffer(PixelBuffer& buffer, const std::function<void(cairo_t*)>& draw);

}  // namespace mervanto
