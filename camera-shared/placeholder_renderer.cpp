// The placeholder card. The layout is given with the origin at the bottom-left and
// y growing upwards; cairo's y grows downwards, so every y is flipped at its use.
#include "camera-shared/placeholder_renderer.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string_view>
#include <vector>

#include <cairo.h>
#include <pango/pangocairo.h>

#include "camera-shared/font_set.h"
#include "camera-shared/text_line.h"

namespace mervanto::PlaceholderRenderer {
namespace {

struct Rgb {
  double red, green, blue;
};

constexpr Rgb kBackground{0.08, 0.08, 0.10};
constexpr Rgb kLight{0.75, 0.75, 0.78};
constexpr Rgb kDim{0.55, 0.55, 0.58};

void setColor(cairo_t* context, Rgb color) {
  cairo_set_source_rgb(context, color.red, color.green, color.blue);
}

// The rounded rectangle with top-left corner (x, top) in cairo's space.
void roundedRectangle(cairo_t* context, double x, double top, double w, double h, double radius) {
  radius = std::min({radius, w / 2, h / 2});
  cairo_new_sub_path(context);
  cairo_arc(context, x + w - radius, top + radius, radius, -M_PI / 2, 0);
  cairo_arc(context, x + w - radius, top + h - radius, radius, 0, M_PI / 2);
  cairo_arc(context, x + radius, top + h - radius, radius, M_PI / 2, M_PI);
  cairo_arc(context, x + radius, top + radius, radius, M_PI, 3 * M_PI / 2);
  cairo_close_path(context);
}

// The message's pieces: leading line feeds skipped, the first piece up to the next
// line feed, the second everything after it; empty pieces dropped.
std::vector<std::string> pieces(std::string_view message) {
  std::vector<std::string> result;
  size_t start = message.find_first_not_of('\n');
  if (start == std::string_view::npos) return result;
  message.remove_prefix(start);
  size_t end = message.find('\n');
  result.emplace_back(message.substr(0, end));
  if (end != std::string_view::npos && end + 1 < message.size()) {
    result.emplace_back(message.substr(end + 1));
  }
  return result;
}

// The line at `size`, made again smaller when it is wider than `maxWidth`.
std::optional<TextLine> makeLine(PangoContext* pango, const std::string& text, double size,
                                 double maxWidth) {
  auto made = layoutLine(pango, text, size);
  if (made && made->width > maxWidth) made = layoutLine(pango, text, size * maxWidth / made->width);
  return made;
}

// Draws `made` with its baseline at `baseline` (cairo's y) and its left edge at x.
void drawLine(cairo_t* context, const TextLine& made, double x, double baseline, Rgb color) {
  double ascent = static_cast<double>(pango_layout_get_baseline(made.layout.get())) / PANGO_SCALE;
  setColor(context, color);
  cairo_move_to(context, x, baseline - ascent);
  pango_cairo_show_layout(context, made.layout.get());
}

}  // namespace

void draw(cairo_t* context, double width, double height, const std::optional<std::string>& message,
          const FontSet* fonts) {
  const double W = width;
  const double H = height;
  cairo_save(context);
  cairo_new_path(context);

  setColor(context, kBackground);
  cairo_rectangle(context, 0, 0, W, H);
  cairo_fill(context);

  const double iconWidth = 0.2 * H;
  const double iconHeight = 0.68 * iconWidth;
  const double bodyX = (W - iconWidth) * 0.5;
  const double bodyBottom = 0.5 * H + 0.02 * H;
  const double bodyTop = H - (bodyBottom + iconHeight);
  setColor(context, kLight);
  cairo_set_line_width(context, std::max(0.06 * iconWidth, 2.0));
  roundedRectangle(context, bodyX, bodyTop, iconWidth, iconHeight, 0.22 * iconHeight);
  cairo_stroke(context);
  cairo_new_sub_path(context);
  cairo_arc(context, bodyX + iconWidth / 2, bodyTop + iconHeight / 2, 0.25 * iconHeight, 0,
            2 * M_PI);
  cairo_stroke(context);

  std::vector<std::string> texts = message ? pieces(*message) : std::vector<std::string>{};
  if (texts.empty() || !fonts) {
    cairo_restore(context);
    return;
  }

  // All text is mirrored left to right.
  cairo_translate(context, W, 0);
  cairo_scale(context, -1, 1);
  TextContext text = makeTextContext(*fonts, context);
  PangoContext* pango = text.get();

  const double maxWidth = 0.9 * W;
  double y = 0.5 * H - 0.04 * H;  // the running baseline, measured upwards
  if (auto first = makeLine(pango, texts[0], 0.045 * H, maxWidth)) {
    y -= first->height;
    drawLine(context, *first, (W - first->width) * 0.5, H - y, kLight);
  }
  if (texts.size() > 1) {
    if (auto second = makeLine(pango, texts[1], 0.033 * H, maxWidth)) {
      y -= second->height + 0.02 * H;
      drawLine(context, *second, (W - second->width) * 0.5, H - y, kDim);
    }
  }
  cairo_restore(context);
}

}  // namespace mervanto::PlaceholderRenderer
