// The badge drawn with cairo and pango. The geometry has its origin at the bottom-left
// and y growing upwards; cairo's y grows downwards, so every y is flipped at its use.
#include "camera-helper/badge_renderer.h"

#include <cmath>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <cairo.h>
#include <pango/pangocairo.h>
#include <unicode/unistr.h>

#include "camera-helper/badge_geometry.h"
#include "camera-shared/font_set.h"
#include "camera-shared/text_line.h"

namespace mervanto {
namespace {

constexpr std::string_view kProductWord = "Mervanto";

struct Rgb {
  double red, green, blue;
};
constexpr Rgb kMarkColor{68 / 255.0, 105 / 255.0, 252 / 255.0};

// One segment of the mark's outline in its 168 × 277 design box, y downwards.
struct Segment {
  enum Kind { move, line, curve } kind;
  double x1, y1, x2 = 0, y2 = 0, x3 = 0, y3 = 0;  // a curve's two controls, then its end
};

// The mark: a drop, pointed at the top and round at the bottom, every control point
// inside the design box so the outline never leaves it.
constexpr Segment kMarkPath[] = {
    {Segment::move, 84, 0},
    {Segment::line, 156, 146},
    {Segment::curve, 168, 172, 168, 206, 157, 232},
    {Segment::curve, 143, 262, 115, 277, 84, 277},
    {Segment::curve, 53, 277, 25, 262, 11, 232},
    {Segment::curve, 0, 206, 0, 172, 12, 146},
};

bool isProductWord(const std::string& name) {
  // Case folding maps each code point to one or more, so a name of more code points
  // than the word (of at most four bytes each) is never the word.
  if (name.size() > 4 * kProductWord.size()) return false;
  icu::UnicodeString folded = icu::UnicodeString::fromUTF8(name);
  return folded.foldCase() ==
         icu::UnicodeString::fromUTF8(icu::StringPiece(kProductWord.data(), kProductWord.size()))
             .foldCase();
}

// The name laid out at `size` on one line, cut at the end with an ellipsis when wider
// than `maxWidth`. When even the ellipsis does not fit, the line stays uncut.
std::optional<TextLine> nameLine(PangoContext* pango, const std::string& text, double size,
                                 double maxWidth) {
  auto line = layoutLine(pango, text, size, PANGO_WEIGHT_MEDIUM);
  if (!line) return std::nullopt;
  TextLine whole = std::move(*line);
  if (whole.width <= maxWidth || !(maxWidth > 0)) return whole;

  TextLayout cut(pango_layout_copy(whole.layout.get()));
  if (!cut) return whole;
  pango_layout_set_width(cut.get(), static_cast<int>(std::floor(maxWidth * PANGO_SCALE)));
  pango_layout_set_ellipsize(cut.get(), PANGO_ELLIPSIZE_END);
  TextLine truncated{std::move(cut)};
  measure(truncated);
  if (!pango_layout_is_ellipsized(truncated.layout.get()) || truncated.width > maxWidth) {
    return whole;
  }
  return truncated;
}

// A rounded rectangle given bottom-left and y upwards, added to cairo's path.
void roundedRect(cairo_t* context, double frameHeight, const BadgeGeometry::Rect& rect,
                 double radius) {
  const double top = frameHeight - (rect.y + rect.height);
  const double x = rect.x;
  const double w = rect.width;
  const double h = rect.height;
  cairo_new_sub_path(context);
  cairo_arc(context, x + w - radius, top + radius, radius, -M_PI / 2, 0);
  cairo_arc(context, x + w - radius, top + h - radius, radius, 0, M_PI / 2);
  cairo_arc(context, x + radius, top + h - radius, radius, M_PI / 2, M_PI);
  cairo_arc(context, x + radius, top + radius, radius, M_PI, 3 * M_PI / 2);
  cairo_close_path(context);
}

// The mark with its design box's top-left corner at (x, top) in cairo's space, scaled
// by `scale`; the design box already has y downwards like cairo.
void markPath(cairo_t* context, double x, double top, double scale) {
  auto px = [&](double designX) { return x + scale * designX; };
  auto py = [&](double designY) { return top + scale * designY; };
  cairo_new_path(context);
  for (const Segment& segment : kMarkPath) {
    switch (segment.kind) {
      case Segment::move:
        cairo_move_to(context, px(segment.x1), py(segment.y1));
        break;
      case Segment::line:
        cairo_line_to(context, px(segment.x1), py(segment.y1));
        break;
      case Segment::curve:
        cairo_curve_to(context, px(segment.x1), py(segment.y1), px(segment.x2), py(segment.y2),
                       px(segment.x3), py(segment.y3));
        break;
    }
  }
  cairo_close_path(context);
}

// What a name shows in a badge with room for `maxCodePoints`: the name, or its start
// with an ellipsis when it is longer.
std::string shownName(const std::string& name, size_t maxCodePoints) {
  std::string shown = prefixOfCodePoints(name, maxCodePoints);
  if (shown.size() < name.size()) shown += "\u2026";
  return shown;
}

}  // namespace

// The name laid out for one frame size and font set, with the context it was laid out
// in.
struct BadgeRenderer::NameLine {
  const FontSet* fonts = nullptr;
  double frameWidth = 0;
  double frameHeight = 0;
  TextContext pango;
  std::optional<TextLine> text;
};

BadgeRenderer::BadgeRenderer(std::string name) {
  setAppName(std::move(name));
}

BadgeRenderer::~BadgeRenderer() = default;

void BadgeRenderer::setAppName(std::string name) {
  if (!lineStale_ && name == appName_) return;
  appName_ = std::move(name);
  showsMark_ = isProductWord(appName_);
  lineStale_ = true;
}

void BadgeRenderer::releaseText() {
  line_.reset();
  lineStale_ = true;
}

void BadgeRenderer::draw(cairo_t* context, double width, double height, double level, double time,
                         const FontSet* fonts) {
  using namespace BadgeGeometry;
  const Metrics frame = metrics(width, height);
  const double ph = frame.pillHeight;
  const double textSize = fontSize * ph;

  // The leading element: the mark for the product word, otherwise the name as text,
  // laid out again only when the name, the frame size or the fonts changed.
  double leading = 0;
  const TextLine* text = nullptr;
  if (showsMark_) {
    leading = logoWidth(ph);
  } else if (fonts) {
    if (lineStale_ || !line_ || line_->fonts != fonts || line_->frameWidth != width ||
        line_->frameHeight != height) {
      line_.reset();
      auto line = std::make_unique<NameLine>();
      line->fonts = fonts;
      line->frameWidth = width;
      line->frameHeight = height;
      line->pango = makeTextContext(*fonts, context);
      if (line->pango) {
        laidOutText_ = shownName(appName_, maxNameCodePoints(frame));
        line->text = nameLine(line->pango.get(), laidOutText_, textSize, maxLeadingWidth(frame));
        ++nameLayouts_;
      }
      line_ = std::move(line);
      lineStale_ = false;
    } else if (line_->pango) {
      // The line was laid out in another cairo context of the same kind; the pango
      // context follows this one and lays the line out again only if it differs.
      pango_cairo_update_context(context, line_->pango.get());
    }
    if (line_->text) {
      text = &*line_->text;
      leading = text->width;
    }
  }

  const Rect pill = pillRect(width, height, leading);
  cairo_save(context);
  cairo_new_path(context);
  cairo_set_fill_rule(context, CAIRO_FILL_RULE_WINDING);

  cairo_set_source_rgba(context, 0.1, 0.1, 0.1, 0.76);
  roundedRect(context, height, pill, 0.5 * ph);
  cairo_fill(context);

  const double x0 = pill.minX() + paddingX * ph;
  if (text) {
    // The baseline sits a little above the vertically centred bounds.
    const double baseline = pill.midY() - text->height / 2 + 0.11 * textSize;
    const double ascent =
        static_cast<double>(pango_layout_get_baseline(text->layout.get())) / PANGO_SCALE;
    cairo_set_source_rgba(context, 1, 1, 1, 1);
    cairo_move_to(context, x0, (height - baseline) - ascent);
    pango_cairo_show_layout(context, text->layout.get());
    cairo_new_path(context);
  } else if (showsMark_) {
    const double markTall = logoHeight * ph;
    const double top = pill.midY() + markTall / 2;  // upwards; the design box hangs below it
    markPath(context, x0, height - top, markTall / markHeight);
    cairo_set_source_rgba(context, kMarkColor.red, kMarkColor.green, kMarkColor.blue, 1);
    cairo_fill(context);
  }

  const double bw = barWidth * ph;
  const double xBars = x0 + leading + innerGap * ph;
  const auto heights = barHeights(ph, level, time);
  cairo_set_source_rgba(context, 1, 1, 1, 0.95);
  for (int i = 0; i < barCount; ++i) {
    const double barHeight = heights[i];
    roundedRect(context, height, {xBars + i * 2 * bw, pill.midY() - barHeight / 2, bw, barHeight},
                0.5 * bw);
  }
  cairo_fill(context);

  cairo_restore(context);
}

}  // namespace mervanto
