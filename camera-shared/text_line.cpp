// Single lines of text for the camera pair's pictures.
#include "camera-shared/text_line.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <utility>
#include <vector>

#include <cairo.h>
#include <pango/pangocairo.h>
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include "camera-shared/font_set.h"

namespace mervanto {
namespace {

// Lays out and measures single lines of text with pango and, independently of that, cuts UTF-8
// text to a number of code points with ICU. A pango context is made from a font set and a cairo
// context, then handed to the layout step, which measures each line before returning it. The
// stored width and height are copies, so a line whose layout is altered later has to be measured
// again. The cutting needs no context and returns bytes taken from its input.
constexpr char kFontFamily[] = "Helvetica Neue";

}  // namespace

TextContext makeTextContext(const FontSet& fonts, cairo_t* context) {
  TextContext pango(pango_font_map_create_context(fonts.fontMap()));
  if (!pango) return pango;
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  pango_cairo_context_set_font_options(pango.get(), options);
  // Pango holds its own copy of the options from the call above, so this one is released here.
  cairo_font_options_destroy(options);
  // Takes over the cairo context's transformation as it is now; a transformation set later needs
  // another update before it counts.
  pango_cairo_update_context(context, pango.get());
  pango_context_set_round_glyph_positions(pango.get(), FALSE);
  return pango;
}

std::optional<TextLine> layoutLine(PangoContext* pango, const std::string& text, double size,
                                   PangoWeight weight) {
  // The negated test refuses NaN along with zero and negative sizes; `size <= 0` would let NaN
  // through.
  if (!(size > 0)) return std::nullopt;
  TextLayout layout(pango_layout_new(pango));
  if (!layout) return std::nullopt;
  PangoFontDescription* font = pango_font_description_new();
  pango_font_description_set_family(font, kFontFamily);
  pango_font_description_set_weight(font, weight);
  // An absolute size is in pixels times PANGO_SCALE and ignores the font map's resolution, unlike
  // a size in points.
  pango_font_description_set_absolute_size(font, size * PANGO_SCALE);
  pango_layout_set_font_description(layout.get(), font);
  pango_font_description_free(font);
  // Without this mode a line feed in `text` would start a second paragraph and the measured height
  // would cover both.
  pango_layout_set_single_paragraph_mode(layout.get(), TRUE);
  pango_layout_set_text(layout.get(), text.data(), static_cast<int>(text.size()));
  TextLine line{std::move(layout)};
  measure(line);
  return line;
}

void measure(TextLine& line) {
  PangoRectangle logical;
  // The logical rectangle counts spaces at the ends and the full line height, which the ink
  // rectangle, left out here, would not.
  pango_layout_get_extents(line.layout.get(), nullptr, &logical);
  line.width = static_cast<double>(logical.width) / PANGO_SCALE;
  line.height = static_cast<double>(logical.height) / PANGO_SCALE;
}

std::string prefixOfCodePoints(std::string_view text, size_t maxCodePoints) {
  // Decode the code points that may be kept and one more: the one after the cut
  // tells whether the cut is a cluster boundary.
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t length = static_cast<int32_t>(std::min<size_t>(text.size(), INT32_MAX));
  icu::UnicodeString units;
  // Where each decoded code point starts: in `units` and in `text`.
  std::vector<std::pair<int32_t, int32_t>> starts;
  int32_t at = 0;
  // `<=` lets one start more than the limit be recorded: for "Acme Notes" and 4 there are five,
  // and starts[4] is the cut at byte 4.
  while (at < length && starts.size() <= maxCodePoints) {
    starts.emplace_back(units.length(), at);
    UChar32 c;
    U8_NEXT(bytes, at, length, c);
    units.append(c < 0 ? UChar32{0xFFFD} : c);
  }
  if (starts.size() <= maxCodePoints) return std::string(text);

  const auto [cutUnit, cutByte] = starts[maxCodePoints];
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> clusters(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status) || !clusters) return std::string(text.substr(0, cutByte));
  clusters->setText(units);
  // For "a", "e", combining acute, "x" and a limit of 2, the cut at unit 2 would part the "e" from
  // its accent, so the boundary before it, unit 1, is used and "a" remains.
  if (clusters->isBoundary(cutUnit)) return std::string(text.substr(0, cutByte));
  const int32_t boundary = clusters->preceding(cutUnit);
  // Boundary 0 means that the first cluster already exceeds the limit; cutting there would return
  // an empty string.
  if (boundary <= 0) return std::string(text.substr(0, cutByte));
  // A cluster boundary is a code point boundary: find that code point's byte.
  auto start = std::lower_bound(starts.begin(), starts.end(), boundary,
                                [](const auto& entry, int32_t unit) { return entry.first < unit; });
  if (start == starts.end() || start->first != boundary) {
    return std::string(text.substr(0, cutByte));
  }
  return std::string(text.substr(0, start->second));
}

}  // namespace mervanto
