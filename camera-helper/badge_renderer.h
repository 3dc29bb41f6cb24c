// Draws the transcription badge into a frame: a dark pill near the bottom holding the
// product's mark or the application name, and five bars that move with the voice.
#pragma once

#include <string>
#include <utility>

typedef struct _cairo cairo_t;

namespace mervanto {

class FontSet;

struct BadgeRenderer {
  explicit BadgeRenderer(std::string name) : appName(std::move(name)) {}

  // Draws into `context` (user space in pixels, origin at the top-left corner) the
  // badge for a `width` × `height` frame. `level` is the audio level (0…1), `time` a
  // running clock in seconds. Without `fonts` a name is not drawn and takes no width;
  // the mark needs no fonts. Leaves the context's state as it found it.
  void draw(cairo_t* context, double width, double height, double level, double time,
            const FontSet* fonts) const;

  // The branded name; the product word in any letter case shows the mark instead.
  std::string appName;
};

}  // namespace mervanto
