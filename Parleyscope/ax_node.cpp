// Queries on snapshot nodes, the whitespace collapse of node texts, and the budget.
#include "Parleyscope/ax_node.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <climits>

namespace mervanto {
namespace {

constexpr int64_t kWindowNodes = 10000;
constexpr double kWindowSeconds = 0.6;

const std::string& emptyString() {
  static const std::string empty;
  return empty;
}

const AXNode* firstIn(const AXNode& node, const std::function<bool(const AXNode&)>& predicate) {
  if (predicate(node)) return &node;
  for (const AXNode& child : node.children) {
    if (const AXNode* found = firstIn(child, predicate)) return found;
  }
  return nullptr;
}

void outermostIn(const AXNode& node, const std::function<bool(const AXNode&)>& predicate,
                 std::vector<const AXNode*>& out) {
  if (predicate(node)) {
    out.push_back(&node);
    return;
  }
  for (const AXNode& child : node.children)
    outermostIn(child, predicate, out);
}

const AXNode* firstStaticTextNode(const AXNode& node) {
  if (node.role == "AXStaticText" && !node.text().empty()) return &node;
  for (const AXNode& child : node.children) {
    if (const AXNode* found = firstStaticTextNode(child)) return found;
  }
  return nullptr;
}

// The ASCII bytes with the White_Space property: tab, line feed, vertical tab, form
// feed, carriage return and space. "\r\n" is one cluster, and whitespace either way.
bool isAsciiSpace(unsigned char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

bool isAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// ASCII text that collapsing would leave as it is: single spaces between words only.
bool isCollapsedAscii(std::string_view text) {
  bool previousSpace = true;  // so that a leading space fails
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80) return false;
    if (isAsciiSpace(byte)) {
      if (c != ' ' || previousSpace) return false;
      previousSpace = true;
    } else {
      previousSpace = false;
    }
  }
  return text.empty() || !previousSpace;
}

// A whitespace code point forms a cluster of its own unless the code point before it
// is a prefix that holds on to it, or the one after it extends it.
bool holdsNext(UChar32 c) {
  return u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK) == U_GCB_PREPEND;
}

bool extendsPrevious(UChar32 c) {
  auto kind = u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK);
  return kind == U_GCB_EXTEND || kind == U_GCB_ZWJ || kind == U_GCB_SPACING_MARK;
}

// White_Space, without asking ICU for the ASCII code points that make up most texts.
bool isWhiteSpace(UChar32 c) {
  return c < 0x80 ? isAsciiSpace(static_cast<unsigned char>(c)) : u_isUWhiteSpace(c);
}

// Splits at whitespace code points without a cluster iterator, into `out` (replacing
// what it held; `out` must not refer to `text`). False when a whitespace code point
// is joined to a neighbour, where only the iterator can tell.
bool collapseCodePointsInto(std::string_view text, std::string& out) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  out.clear();
  out.reserve(text.size());
  int32_t runStart = 0;
  int32_t i = 0;
  UChar32 previous = -1;
  auto flush = [&](int32_t runEnd) {
    if (runEnd <= runStart) return;
    if (!out.empty()) out.push_back(' ');
    out.append(text.substr(static_cast<size_t>(runStart), static_cast<size_t>(runEnd - runStart)));
  };
  while (i < length) {
    int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);  // negative for an undecodable sequence
    if (c >= 0 && isWhiteSpace(c)) {
      if (previous >= 0 && holdsNext(previous)) return false;
      if (i < length) {
        int32_t j = i;
        UChar32 next = 0;
        U8_NEXT(bytes, j, length, next);
        if (next >= 0 && extendsPrevious(next)) return false;
      }
      flush(start);
      runStart = i;
    }
    previous = c;
  }
  flush(length);
  return true;
}

// Replaces what `out` held; `out` must not refer to `text`.
void collapseAsciiInto(std::string_view text, std::string& out) {
  out.clear();
  out.reserve(text.size());
  bool gap = false;
  for (char c : text) {
    if (isAsciiSpace(static_cast<unsigned char>(c))) {
      gap = !out.empty();
    } else {
      if (gap) out.push_back(' ');
      gap = false;
      out.push_back(c);
    }
  }
}

std::string collapseAscii(std::string_view text) {
  std::string out;
  collapseAsciiInto(text, out);
  return out;
}

}  // namespace

const std::string& AXNode::text() const {
  if (!value.empty()) return value;
  if (!title.empty()) return title;
  if (!description.empty()) return description;
  return emptyString();
}

bool AXNode::hasClass(std::string_view name) const {
  return std::find(classes.begin(), classes.end(), name) != classes.end();
}

const AXNode* AXNode::first(const std::function<bool(const AXNode&)>& predicate) const {
  return firstIn(*this, predicate);
}

std::vector<const AXNode*> AXNode::outermost(
    const std::function<bool(const AXNode&)>& predicate) const {
  std::vector<const AXNode*> out;
  outermostIn(*this, predicate, out);
  return out;
}

std::optional<std::string> AXNode::firstStaticText() const {
  if (const AXNode* node = firstStaticTextNode(*this)) return node->text();
  return std::nullopt;
}

WhitespaceCollapser::WhitespaceCollapser() = default;
WhitespaceCollapser::~WhitespaceCollapser() = default;

std::string WhitespaceCollapser::collapse(std::string_view text) {
  // Most accessibility texts are ASCII, where every byte is its own cluster.
  if (isAscii(text)) return collapseAscii(text);
  std::string out;
  if (text.size() <= static_cast<size_t>(INT32_MAX) && collapseCodePointsInto(text, out)) {
    return out;
  }
  return collapseClusters(text);
}

void WhitespaceCollapser::collapseInto(std::string_view text, std::string& out) {
  if (isCollapsedAscii(text)) {
    out.assign(text);
  } else if (isAscii(text)) {
    collapseAsciiInto(text, out);
  } else if (text.size() > static_cast<size_t>(INT32_MAX) || !collapseCodePointsInto(text, out)) {
    out = collapseClusters(text);
  }
}

std::string WhitespaceCollapser::collapseClusters(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  if (!clusters_) {
    clusters_.reset(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) clusters_.reset();
  }
  // Without an iterator, or for texts beyond its index range, only ASCII whitespace splits.
  if (!clusters_ || text.size() > static_cast<size_t>(INT32_MAX)) return collapseAscii(text);

  UText utext = UTEXT_INITIALIZER;
  utext_openUTF8(&utext, text.data(), static_cast<int64_t>(text.size()), &status);
  clusters_->setText(&utext, status);
  if (U_FAILURE(status)) {
    utext_close(&utext);
    return collapseAscii(text);
  }

  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  std::string out;
  out.reserve(text.size());
  bool gap = false;
  int32_t start = clusters_->first();
  for (int32_t end = clusters_->next(); end != icu::BreakIterator::DONE;
       start = end, end = clusters_->next()) {
    int32_t i = start;
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);  // negative for an undecodable sequence
    if (c >= 0 && isWhiteSpace(c)) {
      gap = !out.empty();
    } else {
      if (gap) out.push_back(' ');
      gap = false;
      out.append(text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start)));
    }
  }
  // The iterator keeps a shallow copy of the text; point it away from `text`.
  clusters_->setText(icu::UnicodeString());
  utext_close(&utext);
  return out;
}

std::string collapseWhitespace(std::string_view text) {
  WhitespaceCollapser collapser;
  return collapser.collapse(text);
}

bool AXBudget::exhausted() const {
  return remainingNodes <= 0 || !(clock->now() < deadline);
}

AXBudget AXBudget::window(double pollDeadline, const Clock& clock) {
  return AXBudget(kWindowNodes, std::min(pollDeadline, clock.now() + kWindowSeconds), clock);
}

}  // namespace mervanto
