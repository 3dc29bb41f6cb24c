// Ordering, filtering and naming the X client windows as the window list.
#include "platform/linux/x11_window_list.h"

#include <algorithm>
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

namespace {

// The windows the list holds, front to back.
std::vector<const X11Window*> listedWindows(const X11WindowSnapshot& snapshot, uint32_t options,
                                            const CoveredWindowRule& hiddenWhenCovered) {
  bool onScreenOnly = (options & kWindowListOptionOnScreenOnly) != 0;
  bool excludeDesktop = (options & kWindowListExcludeDesktopElements) != 0;
  std::vector<const X11Window*> listed;
  for (auto it = snapshot.bottomToTop.rbegin(); it != snapshot.bottomToTop.rend(); ++it) {
    if (excludeDesktop && it->kind == X11WindowKind::desktop) continue;
    if (onScreenOnly && (!it->viewable || it->hidden)) continue;
    listed.push_back(&*it);
  }
  if (!onScreenOnly) return listed;
  std::vector<Rect> frames;
  for (const X11Window* window : listed)
    frames.push_back(window->frame);
  std::vector<bool> covered = coveredWindows(frames);
  std::vector<const X11Window*> shown;
  for (size_t i = 0; i < listed.size(); ++i) {
    if (!covered[i] || !hiddenWhenCovered(*listed[i])) shown.push_back(listed[i]);
  }
  return shown;
}

}  // namespace

std::optional<int64_t> ownerOf(const X11Window& window, WindowOwners owners) {
  return owners == WindowOwners::vouched ? window.connectionPid : window.pid;
}

std::vector<WindowListEntry> windowListOf(const X11WindowSnapshot& snapshot, uint32_t options,
                                          const CoveredWindowRule& hiddenWhenCovered,
                                          WindowOwners owners) {
  std::vector<WindowListEntry> list;
  for (const X11Window* window : listedWindows(snapshot, options, hiddenWhenCovered)) {
    std::optional<int64_t> owner = ownerOf(*window, owners);
    if (owners == WindowOwners::vouched && !owner) continue;
    list.push_back(WindowListEntry{owner, window->className, layerOf(*window), window->frame});
  }
  return list;
}

std::optional<X11WindowPlacement> placementOf(const X11WindowSnapshot& snapshot, int64_t pid,
                                              const Rect& area, const std::string& title,
                                              const CoveredWindowRule& hiddenWhenCovered,
                                              WindowOwners owners) {
  auto near = [](double a, double b) { return std::fabs(a - b) <= 2.0; };
  const X11Window* found = nullptr;
  for (auto it = snapshot.bottomToTop.rbegin(); it != snapshot.bottomToTop.rend(); ++it) {
    const Rect& own = it->area;
    if (ownerOf(*it, owners) != pid || !near(own.minX(), area.minX()) ||
        !near(own.minY(), area.minY()) || !near(own.standardWidth(), area.standardWidth()) ||
        !near(own.standardHeight(), area.standardHeight())) {
      continue;
    }
    if (found == nullptr || (found->title != title && it->title == title)) found = &*it;
  }
  if (found == nullptr) return std::nullopt;
  auto shown = listedWindows(snapshot, kWindowListOptionOnScreenOnly, hiddenWhenCovered);
  return X11WindowPlacement{found->frame,
                            std::find(shown.begin(), shown.end(), found) != shown.end()};
}

}  // namespace mervanto::linuxdesk
