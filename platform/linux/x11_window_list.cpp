// Ordering, filtering and naming the X client windows as the window list.
#include "platform/linux/x11_window_list.h"

#include <cmath>

#include "platform/linux/covered_windows.h"

namespace mervanto::linuxdesk {

int64_t layerOf(const X11Window& window) {
  switch (window.kind) {
    case X11WindowKind::desktop:
      return kDesktopLayer;
    case X11WindowKind::dock:
      return kDockLayer;
    case X11WindowKind::popUp:
      return kPopUpLayer;
    case X11WindowKind::floating:
      return kFloatingLayer;
    case X11WindowKind::normal:
      break;
  }
  return window.above ? kFloatingLayer : kNormalLayer;
}

std::vector<WindowListEntry> windowListOf(const X11WindowSnapshot& snapshot, uint32_t options,
                                          const CoveredWindowRule& hiddenWhenCovered) {
  bool onScreenOnly = (options & kWindowListOptionOnScreenOnly) != 0;
  bool excludeDesktop = (options & kWindowListExcludeDesktopElements) != 0;
  std::vector<const X11Window*> listed;
  for (auto it = snapshot.bottomToTop.rbegin(); it != snapshot.bottomToTop.rend(); ++it) {
    if (excludeDesktop && it->kind == X11WindowKind::desktop) continue;
    if (onScreenOnly && (!it->viewable || it->hidden)) continue;
    listed.push_back(&*it);
  }
  std::vector<bool> covered(listed.size(), false);
  if (onScreenOnly) {
    std::vector<Rect> frames;
    for (const X11Window* window : listed)
      frames.push_back(window->frame);
    covered = coveredWindows(frames);
  }
  std::vector<WindowListEntry> list;
  for (size_t i = 0; i < listed.size(); ++i) {
    const X11Window& window = *listed[i];
    if (covered[i] && hiddenWhenCovered(window)) continue;
    list.push_back(WindowListEntry{window.pid, window.className, layerOf(window), window.frame});
  }
  return list;
}

std::optional<Rect> outerFrameForArea(const X11WindowSnapshot& snapshot, int64_t pid,
                                      const Rect& area) {
  auto near = [](double a, double b) { return std::fabs(a - b) <= 2.0; };
  for (auto it = snapshot.bottomToTop.rbegin(); it != snapshot.bottomToTop.rend(); ++it) {
    if (it->pid != pid) continue;
    const Rect& own = it->area;
    if (near(own.minX(), area.minX()) && near(own.minY(), area.minY()) &&
        near(own.standardWidth(), area.standardWidth()) &&
        near(own.standardHeight(), area.standardHeight())) {
      return it->frame;
    }
  }
  return std::nullopt;
}

}  // namespace mervanto::linuxdesk
