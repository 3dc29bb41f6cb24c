// Draws the transcription badge into a frame: a dark pill near the bottom holding the
// product's mark or the application name, and five bars that move with the voice.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

typedef struct _cairo cairo_t;

namespace mervanto {

class FontSet;

// The name is laid out once per change of the name, the frame size or the fonts,
// and the line reused for every frame in between. Before it is laid out, a name is
// cut to what its room in the frame can ever show (BadgeGeometry::maxNameCodePoints),
// at a grapheme cluster boundary, and ends with an ellipsis when cut; a name that is
// not cut is laid out as given. Not safe for use from two threads at once.
class BadgeRenderer {
 public:
  explicit BadgeRenderer(std::string name);
  ~BadgeRenderer();
  BadgeRenderer(const BadgeRenderer&) = delete;
  BadgeRenderer& operator=(const BadgeRenderer&) = delete;

  // Draws into `context` (user space in pixels, origin at the top-left corner) the
  // badge for a `width` × `height` frame. `level` is the audio level (0…1), `time` a
  // running clock in seconds. Without `fonts` a name is not drawn and takes no width;
  // the mark needs no fonts. Leaves the context's state as it found it. Fonts shared
  // with other drawings must be locked around the call: the laid-out name is made
  // and let go here.
  void draw(cairo_t* context, double width, double height, double level, double time,
            const FontSet* fonts);

  // The branded name; the product word in any letter case shows the mark instead.
  const std::string& appName() const { return appName_; }
  // Takes another name; a name equal to the current one changes nothing. The laid-out
  // line is replaced at the next draw.
  void setAppName(std::string name);

  // Lets go of the laid-out name (under the fonts' lock when they are shared).
  void releaseText();

  // For tests and diagnostics: how often a name was laid out, and the text given to
  // the layout last (the name as cut), empty before the first.
  int64_t nameLayouts() const { return nameLayouts_; }
  const std::string& laidOutText() const { return laidOutText_; }

 private:
  struct NameLine;

  std::string appName_;
  bool showsMark_ = false;
  // The name laid out for the frame and fonts it was made for; stale once the name
  // changed.
  std::unique_ptr<NameLine> line_;
  bool lineStale_ = true;
  int64_t nameLayouts_ = 0;
  std::string laidOutText_;
};

}  // namespace mervanto
