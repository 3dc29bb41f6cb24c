// The accessibility operations of the monitor: the budgeted snapshot walk, window
// state, the on-screen window list and the web-content accessibility switches.
#include "Parleyscope/ax.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <utility>

namespace mervanto {
namespace AX {
namespace {

constexpr int kMaxDepthWithChildren = 79;

enum Slot : size_t {
  kRole = 0,
  kSubrole,
  kTitle,
  kDescription,
  kValue,
  kIdentifier,
  kUrl,
  kClasses,
  kChildren,
  kSlotCount,
  // Only in replies to attributesWithSize().
  kSize = kSlotCount
};

// Reply values are copied into the node by assignment, so that a recycled node's
// strings keep their storage and the reply keeps its own for the next element.
void assignString(std::string& target, const AXValue& value) {
  if (const std::string* text = value.string()) {
    target.assign(*text);
  } else {
    target.clear();
  }
}

void assignCollapsed(std::string& target, const AXValue& value, WhitespaceCollapser& collapser) {
  if (const std::string* text = value.string()) {
    collapser.collapseInto(*text, target);
  } else {
    target.clear();
  }
}

// The class names, only when the value is a list made entirely of strings.
void assignClasses(std::vector<std::string>& classes, const AXValue& value) {
  const AXList* list = value.list();
  bool allStrings = list && std::all_of(list->begin(), list->end(),
                                        [](const AXValue& entry) { return entry.string(); });
  if (!allStrings) {
    classes.clear();
    return;
  }
  classes.resize(list->size());
  for (size_t i = 0; i < list->size(); ++i)
    classes[i].assign(*(*list)[i].string());
}

// Whether a walk with this `sized` predicate may keep a size: any predicate but never.
bool sizesNodes(const NodePredicate& sized) {
  if (!sized) return false;
  auto function = sized.target<bool (*)(const AXNode&)>();
  return !(function && *function == &never);
}

// One walk shares the budget, the predicates, the attributes it reads and the
// whitespace collapser.
struct Walk {
  AXBudget& budget;
  const NodePredicate& prune;
  const NodePredicate& sized;
  // Whether `names` ends with "AXSize".
  bool sizing;
  const std::vector<std::string>& names;
  WhitespaceCollapser collapser;
  // One reply per level of the walk, reused for every element at that level so
  // that its storage is allocated once.
  std::deque<AXValue> replies;

  // Reads `element` and its subtree into `node`, whose earlier contents (a recycled
  // tree) are all overwritten; false when the element yields no node (`node` is then
  // to be dropped). Children are read straight into their parent's list, reusing the
  // nodes already there, so no node is moved on the way up.
  bool visit(const AXElement& element, int depth, AXNode& node, size_t level = 0) {
    if (budget.exhausted()) {
      budget.truncated = true;
      return false;
    }
    // Paid for before reading: a failed read costs as much as a good one.
    --budget.remainingNodes;

    if (replies.size() <= level) replies.resize(level + 1);
    AXValue& reply = replies[level];
    AXError status = element.service
                         ? element.service->copyMultipleAttributeValues(element, names, &reply)
                         : kAXErrorInvalidUIElement;
    if (status != kAXErrorSuccess) {
      if (status == kAXErrorCannotComplete) budget.truncated = true;
      return false;
    }
    const AXList* slots = reply.list();
    if (!slots || slots->size() != names.size()) return false;
    const AXList& s = *slots;

    assignString(node.role, s[kRole]);
    assignString(node.subrole, s[kSubrole]);
    assignCollapsed(node.title, s[kTitle], collapser);
    assignCollapsed(node.description, s[kDescription], collapser);
    assignCollapsed(node.value, s[kValue], collapser);
    assignString(node.identifier, s[kIdentifier]);
    if (const AXUrl* url = s[kUrl].url()) {
      node.url.assign(url->absoluteString);
    } else {
      node.url.clear();
    }
    assignClasses(node.classes, s[kClasses]);

    // The size came with the other attributes: keeping it costs nothing more.
    node.size.reset();
    if (sizing && sized(node)) node.size = s[kSize].size();
    const AXList* children = s[kChildren].list();
    if (prune(node) || !children || depth > kMaxDepthWithChildren) {
      node.children.clear();
      return true;
    }

    node.children.reserve(children->size());
    size_t kept = 0;
    for (const AXValue& entry : *children) {
      const AXElement* child = entry.element();
      if (!child) continue;
      if (kept == node.children.size()) node.children.emplace_back();
      if (visit(*child, depth + 1, node.children[kept], level + 1)) {
        ++kept;
      } else if (budget.exhausted()) {
        break;
      }
    }
    node.children.erase(node.children.begin() + static_cast<std::ptrdiff_t>(kept),
                        node.children.end());
    return true;
  }
};

AXError copyAttribute(const AXElement& element, const std::string& name, AXValue* value) {
  if (!element.service) return kAXErrorInvalidUIElement;
  return element.service->copyAttributeValue(element, name, value);
}

AXError setAttribute(const AXElement& element, const std::string& name, bool value) {
  if (!element.service) return kAXErrorInvalidUIElement;
  return element.service->setAttributeValue(element, name, value);
}

bool within(double a, double b) {
  return std::fabs(a - b) <= 2.0;
}

}  // namespace

const std::vector<std::string>& attributes() {
  static const std::vector<std::string> names = {"AXRole",        "AXSubrole",      "AXTitle",
                                                 "AXDescription", "AXValue",        "AXIdentifier",
                                                 "AXURL",         "AXDOMClassList", "AXChildren"};
  return names;
}

const std::vector<std::string>& attributesWithSize() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> all = attributes();
    all.push_back("AXSize");
    return all;
  }();
  return names;
}

bool never(const AXNode&) {
  return false;
}

AXElement application(Accessibility& accessibility, int32_t pid) {
  return accessibility.application(pid);
}

std::vector<AXElement> windows(const AXElement& application) {
  std::vector<AXElement> result;
  AXValue value;
  if (copyAttribute(application, "AXWindows", &value) != kAXErrorSuccess) return result;
  const AXList* list = value.list();
  if (!list) return result;
  for (const AXValue& entry : *list) {
    if (const AXElement* window = entry.element()) result.push_back(*window);
  }
  return result;
}

AXWindowState windowState(const AXElement& window) {
  static const std::vector<std::string> names = {"AXMinimized", "AXPosition", "AXSize"};
  AXWindowState state;
  if (!window.service) return state;
  AXValue reply;
  if (window.service->copyMultipleAttributeValues(window, names, &reply) != kAXErrorSuccess) {
    return state;
  }
  const AXList* slots = reply.list();
  if (!slots || slots->size() != names.size()) return state;
  state.minimized = (*slots)[0].boolean().value_or(false);
  std::optional<Point> origin = (*slots)[1].point();
  std::optional<Size> extent = (*slots)[2].size();
  if (origin && extent) state.frame = Rect{origin->x, origin->y, extent->width, extent->height};
  return state;
}

std::map<int32_t, std::vector<Rect>> onScreenWindowFrames(WindowServer& windowServer) {
  std::map<int32_t, std::vector<Rect>> frames;
  std::optional<std::vector<WindowListEntry>> list =
      windowServer.copyWindowList(kOnScreenWindowListOptions);
  if (!list) return frames;
  for (const WindowListEntry& entry : *list) {
    if (!entry.ownerPid || !entry.bounds) continue;
    // The owner is a 32-bit process identifier, whatever width the list stores.
    frames[static_cast<int32_t>(*entry.ownerPid)].push_back(*entry.bounds);
  }
  return frames;
}

bool isOnScreen(const std::optional<Rect>& frame, const std::optional<std::vector<Rect>>& frames) {
  // Missing evidence counts as visible.
  if (!frame || !frames || frames->empty()) return true;
  for (const Rect& candidate : *frames) {
    if (within(candidate.minX(), frame->minX()) && within(candidate.minY(), frame->minY()) &&
        within(candidate.standardWidth(), frame->standardWidth()) &&
        within(candidate.standardHeight(), frame->standardHeight())) {
      return true;
    }
  }
  return false;
}

std::optional<AXNode> snapshot(const AXElement& element, AXBudget& budget, int depth,
                               const NodePredicate& prune, const NodePredicate& sized) {
  return snapshot(element, budget, depth, prune, sized, AXNode());
}

std::optional<AXNode> snapshot(const AXElement& element, AXBudget& budget, int depth,
                               const NodePredicate& prune, const NodePredicate& sized,
                               AXNode&& recycled) {
  bool sizing = sizesNodes(sized);
  Walk walk{budget, prune, sized, sizing, sizing ? attributesWithSize() : attributes(), {}, {}};
  std::optional<AXNode> root(std::move(recycled));
  if (!walk.visit(element, depth, *root)) return std::nullopt;
  return root;
}

WebAccessibilityChange enableWebAccessibility(const AXElement& application) {
  if (isTrue(application, manualAccessibility)) return WebAccessibilityChange::none;
  AXError status = setAttribute(application, manualAccessibility, true);
  // Chromium applies the switch even when it does not answer in time.
  if (status == kAXErrorSuccess || status == kAXErrorCannotComplete) {
    return WebAccessibilityChange::manual;
  }
  if (isTrue(application, enhancedUserInterface)) return WebAccessibilityChange::none;
  if (setAttribute(application, enhancedUserInterface, true) == kAXErrorSuccess) {
    return WebAccessibilityChange::enhanced;
  }
  return WebAccessibilityChange::none;
}

std::optional<Size> size(const AXElement& element) {
  AXValue value;
  if (copyAttribute(element, "AXSize", &value) != kAXErrorSuccess) return std::nullopt;
  return value.size();
}

bool isTrue(const AXElement& element, const std::string& attribute) {
  AXValue value;
  if (copyAttribute(element, attribute, &value) != kAXErrorSuccess) return false;
  return value.boolean().value_or(false);
}

}  // namespace AX
}  // namespace mervanto
