// Covering by region subtraction: what is left of a frame after taking away each
// frame in front of it, as a set of disjoint rectangles.
#include "platform/linux/covered_windows.h"

#include <algorithm>

namespace mervanto::linuxdesk {

namespace {

struct Box {
  double left, top, right, bottom;
  bool empty() const { return left >= right || top >= bottom; }
};

Box boxOf(const Rect& rect) {
  return Box{rect.minX(), rect.minY(), rect.minX() + rect.standardWidth(),
             rect.minY() + rect.standardHeight()};
}

// Appends to `out` the parts of `box` outside `cut`: at most four, the bands above
// and below it across the whole width, and the pieces left and right of it between
// them.
void subtract(const Box& box, const Box& cut, std::vector<Box>& out) {
  Box overlap{std::max(box.left, cut.left), std::max(box.top, cut.top),
              std::min(box.right, cut.right), std::min(box.bottom, cut.bottom)};
  if (overlap.empty()) {
    out.push_back(box);
    return;
  }
  for (Box piece : {Box{box.left, box.top, box.right, overlap.top},
                    Box{box.left, overlap.bottom, box.right, box.bottom},
                    Box{box.left, overlap.top, overlap.left, overlap.bottom},
                    Box{overlap.right, overlap.top, box.right, overlap.bottom}}) {
    if (!piece.empty()) out.push_back(piece);
  }
}

}  // namespace

std::vector<bool> coveredWindows(const std::vector<Rect>& frontToBack) {
  std::vector<bool> covered(frontToBack.size(), false);
  std::vector<Box> left;
  std::vector<Box> next;
  for (size_t i = 0; i < frontToBack.size(); ++i) {
    left.clear();
    Box own = boxOf(frontToBack[i]);
    if (!own.empty()) left.push_back(own);
    for (size_t j = 0; j < i && !left.empty(); ++j) {
      next.clear();
      Box cut = boxOf(frontToBack[j]);
      for (const Box& piece : left)
        subtract(piece, cut, next);
      left.swap(next);
    }
    covered[i] = left.empty();
  }
  return covered;
}

}  // namespace mervanto::linuxdesk
