// Single lines of text for the camera pair's pictures: pango layouts for a cairo
// context, in the pinned "Helvetica Neue", measured by their typographic bounds.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <pango/pango.h>

typedef struct _cairo cairo_t;

namespace mervanto {

class FontSet;

struct PangoObjectDeleter {
  void operator()(gpointer object) const { g_object_unref(object); }
};
using TextContext = std::unique_ptr<PangoContext, PangoObjectDeleter>;
using TextLayout = std::unique_ptr<PangoLayout, PangoObjectDeleter>;

// One line of text: its layout, and the width and height of its typographic bounds.
struct TextLine {
  TextLayout layout;
  double width = 0;
  double height = 0;
};

// A context of `fonts` for drawing on `context`, with unhinted metrics and
// fractional glyph positions: a text measures the same at every position and scale,
// and a line shrunk by a factor measures that factor less.
TextContext makeTextContext(const FontSet& fonts, cairo_t* context);

// `text` at `size` pixels and `weight` on one line (line breaks in it stay on that
// line); nothing for a size that is not positive or when no layout can be made.
std::optional<TextLine> layoutLine(PangoContext* pango, const std::string& text, double size,
                                   PangoWeight weight = PANGO_WEIGHT_NORMAL);

// Sets the line's width and height from its layout, after the layout changed.
void measure(TextLine& line);

// The start of `text` of at most `maxCodePoints` code points, ending at the last
// grapheme cluster boundary within them (at the code point boundary when the first
// cluster alone is longer); `text` itself when it is not longer. Never ends inside
// a UTF-8 sequence; an ill-formed byte sequence counts as one code point. Reads no
// more of `text` than the code points it may keep and one more, so a long text
// costs no more than a short one.
std::string prefixOfCodePoints(std::string_view text, size_t maxCodePoints);

}  // namespace mervanto
