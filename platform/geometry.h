// Points, sizes and rectangles in screen points, top-left origin.
#pragma once

#include <algorithm>

namespace mervanto {

struct Point {
  double x = 0;
  double y = 0;
  bool operator==(const Point&) const = default;
};

struct Size {
  double width = 0;
  double height = 0;
  bool operator==(const Size&) const = default;
};

struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const Rect&) const = default;

  // Measures of the standardised rectangle (negative width or height flipped).
  double minX() const { return std::min(x, x + width); }
  double minY() const { return std::min(y, y + height); }
  double standardWidth() const { return width < 0 ? -width : width; }
  double standardHeight() const { return height < 0 ? -height : height; }
};

}  // namespace mervanto
