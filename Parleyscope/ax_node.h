// AXNode: an immutable value copy of one accessibility element and its subtree,
// with the queries the meeting readers use; and AXBudget, the limits of one snapshot.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <unicode/uversion.h>

#include "platform/clock.h"
#include "platform/geometry.h"

U_NAMESPACE_BEGIN
class BreakIterator;
U_NAMESPACE_END

namespace mervanto {

struct AXNode {
  std::string role;
  std::string subrole;
  std::string title;
  std::string description;
  std::string value;
  std::string identifier;
  std::string url;
  std::vector<std::string> classes;
  std::optional<Size> size;
  std::vector<AXNode> children;

  bool operator==(const AXNode&) const = default;

  // The first non-empty of value, title and description; empty when all are.
  const std::string& text() const;
  bool hasClass(std::string_view name) const;
  // Pre-order search: this node if it matches, else the first match among the children.
  const AXNode* first(const std::function<bool(const AXNode&)>& predicate) const;
  // This node alone if it matches (its subtree is not searched), else the
  // concatenation of the children's outermost matches.
  std::vector<const AXNode*> outermost(const std::function<bool(const AXNode&)>& predicate) const;
  // The text of the first "AXStaticText" node in pre-order with a non-empty text.
  std::optional<std::string> firstStaticText() const;
};

// Splits at Unicode whitespace (judged per user-perceived character), drops empty
// pieces and joins the rest with single spaces.
std::string collapseWhitespace(std::string_view text);

// The same collapse, keeping its grapheme-cluster iterator between calls so that a
// walk over many nodes creates it at most once. Not thread-safe.
class WhitespaceCollapser {
 public:
  WhitespaceCollapser();
  ~WhitespaceCollapser();
  WhitespaceCollapser(const WhitespaceCollapser&) = delete;
  WhitespaceCollapser& operator=(const WhitespaceCollapser&) = delete;

  std::string collapse(std::string_view text);
  // The same, stored in `out` (replacing what it held; `text` must not view `out`).
  // ASCII text is collapsed in `out`'s own storage, so that reusing `out` allocates
  // nothing.
  void collapseInto(std::string_view text, std::string& out);

 private:
  std::string collapseClusters(std::string_view text);
  std::unique_ptr<icu::BreakIterator> clusters_;
};

struct AXBudget {
  int64_t remainingNodes = 0;
  // Monotonic seconds on `clock`; no element is read at or after it.
  double deadline = 0;
  bool truncated = false;
  const Clock* clock = nullptr;

  AXBudget(int64_t remainingNodesIn, double deadlineIn, const Clock& clockIn,
           bool truncatedIn = false)
      : remainingNodes(remainingNodesIn),
        deadline(deadlineIn),
        truncated(truncatedIn),
        clock(&clockIn) {}

  // No node left, or the deadline reached.
  bool exhausted() const;

  // The budget for one window of one poll: 10000 nodes, at most 600 ms and never
  // past the poll's deadline.
  static AXBudget window(double pollDeadline, const Clock& clock);
};

}  // namespace mervanto
