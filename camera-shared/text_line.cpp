// Single lines of text for the camera pair's pictures.
#include "camera-shared/text_line.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include "camera-shared/font_set.h"

namespace mervanto {
namespace {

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
  cairo_font_options_destroy(options);
  pango_cairo_update_context(context, pango.get());
  pango_context_set_round_glyph_positions(pango.get(), FALSE);
  return pango;
}

std::optional<TextLine> layoutLine(PangoContext* pango, const std::string& text, double size,
                                   PangoWeight weight) {
  if (!(size > 0)) return std::nullopt;
  TextLayout layout(pango_layout_new(pango));
  if (!layout) return std::nullopt;
  PangoFontDescription* font = pango_font_description_new();
  pango_font_description_set_family(font, kFontFamily);
  pango_font_description_set_weight(font, weight);
  pango_font_description_set_absolute_size(font, size * PANGO_SCALE);
  pango_layout_set_font_description(layout.get(), font);
  pango_font_description_free(font);
  pango_layout_set_single_paragraph_mode(layout.get(), TRUE);
  pango_layout_set_text(layout.get(), text.data(), static_cast<int>(text.size()));
  TextLine line{std::move(layout)};
  measure(line);
  return line;
}

void measure(TextLine& line) {
  PangoRectangle logical;
  pango_layout_get_extents(line.layout.get(), nullptr, &logical);
  line.width = static_cast<double>(logical.width) / PANGO_SCALE;
  line.height = static_cast<double>(logical.height) / PANGO_SCALE;
}

}  // namespace mervanto
