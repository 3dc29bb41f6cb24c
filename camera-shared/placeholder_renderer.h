// Draws the placeholder card: a dark background, a camera pictogram and up to two
// centred lines of text, mirrored left to right for a self-view that mirrors.
#pragma once

#include <optional>
#include <string>

typedef struct _cairo cairo_t;

namespace mervanto {

class FontSet;

namespace PlaceholderRenderer {

// Draws into `context` (user space in pixels, origin at the top-left corner) the
// card laid out for `width` × `height`. The background and pictogram are always
// drawn; the message's first two non-empty line-feed separated pieces are drawn
// below them, each shrunk to 0.9 × width when wider. Without `fonts` no text is
// drawn. Leaves the context's state as it found it.
void draw(cairo_t* context, double width, double height, const std::optional<std::string>& message,
          const FontSet* fonts);

}  // namespace PlaceholderRenderer
}  // namespace mervanto
