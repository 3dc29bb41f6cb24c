// The fonts the camera pair draws text with: a pinned font configuration in which
// "Helvetica Neue" resolves to a metric-compatible face, so that text measures the
// same on every machine whatever the user's own font settings.
#pragma once

#include <memory>

typedef struct _PangoFontMap PangoFontMap;

namespace mervanto {

// A font map is not safe for two drawings at once: each queue that draws keeps its
// own set, or the drawings share one set on one queue.
class FontSet {
 public:
  // Builds the configuration over the URW base fonts. Null when fontconfig cannot
  // load it (the fonts are not installed); text is then not drawn.
  static std::unique_ptr<FontSet> load();

  ~FontSet();
  FontSet(const FontSet&) = delete;
  FontSet& operator=(const FontSet&) = delete;

  // The font map to create drawing contexts from; owned by the set.
  PangoFontMap* fontMap() const { return fontMap_; }

 private:
  explicit FontSet(PangoFontMap* fontMap) : fontMap_(fontMap) {}
  PangoFontMap* fontMap_;
};

}  // namespace mervanto
