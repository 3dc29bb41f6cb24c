// AX: the accessibility operations of the monitor. Copies windows into AXNode trees
// under a budget, reads window state and the on-screen window list, and turns on the
// accessibility tree of web content.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Parleyscope/ax_node.h"
#include "platform/accessibility.h"
#include "platform/window_server.h"

namespace mervanto {

struct AXWindowState {
  bool minimized = false;
  std::optional<Rect> frame;
  bool operator==(const AXWindowState&) const = default;
};

// Which switch enableWebAccessibility turned on.
enum class WebAccessibilityChange { none, manual, enhanced };

using NodePredicate = std::function<bool(const AXNode&)>;

namespace AX {

// The nine attributes read for every node, in reply order.
const std::vector<std::string>& attributes();
// The nine and "AXSize": what a walk that sizes nodes reads of every element, so that
// a size costs no exchange of its own.
const std::vector<std::string>& attributesWithSize();
inline constexpr const char* manualAccessibility = "AXManualAccessibility";
inline constexpr const char* enhancedUserInterface = "AXEnhancedUserInterface";

// A predicate that is never true: the default of `sized`.
bool never(const AXNode&);

// The options of the on-screen window list: on-screen windows only, no desktop elements.
inline constexpr uint32_t kOnScreenWindowListOptions =
    kWindowListOptionOnScreenOnly | kWindowListExcludeDesktopElements;

AXElement application(Accessibility& accessibility, int32_t pid);
// The window elements of an application element; empty when they cannot be read.
std::vector<AXElement> windows(const AXElement& application);
// Minimized flag and frame in one read; not minimized and no frame when unreadable.
AXWindowState windowState(const AXElement& window);
// Frames of the on-screen windows, by owner process; empty when the list cannot be
// had. Entries without owner or bounds are left out.
std::map<int32_t, std::vector<Rect>> onScreenWindowFrames(WindowServer& windowServer);
// True when frame or frames is missing, frames is empty, or a frame of frames lies
// within 2 points of `frame` in every measure.
bool isOnScreen(const std::optional<Rect>& frame, const std::optional<std::vector<Rect>>& frames);

// Copies `element` and its subtree, spending `budget`. Absent when the element
// cannot be read or the budget is exhausted (which marks it truncated). Unless
// `sized` is `never`, every element is read with attributesWithSize(), and the
// nodes `sized` selects keep their size.
std::optional<AXNode> snapshot(const AXElement& element, AXBudget& budget, int depth,
                               const NodePredicate& prune, const NodePredicate& sized = never);
// The same, built in the storage of `recycled` (an earlier snapshot that is no longer
// needed, ideally of the same window): its strings and child lists are reused, so a
// tree that changed little is copied without allocating.
std::optional<AXNode> snapshot(const AXElement& element, AXBudget& budget, int depth,
                               const NodePredicate& prune, const NodePredicate& sized,
                               AXNode&& recycled);

// Turns on "AXManualAccessibility", or failing that "AXEnhancedUserInterface", and
// says which one it turned on; none when the switch was on already or both failed.
WebAccessibilityChange enableWebAccessibility(const AXElement& application);
// "AXSize" of the element, when it reads as a size.
std::optional<Size> size(const AXElement& element);
// Whether the attribute reads as boolean true.
bool isTrue(const AXElement& element, const std::string& attribute);

}  // namespace AX
}  // namespace mervanto
