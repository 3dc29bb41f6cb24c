// Tests of the snapshot node queries, the whitespace collapse and the budget.
#include "Parleyscope/ax_node.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test-support/fake_clock.h"

namespace mervanto {
namespace {

// Only the title is filled in, so text() on such a node has nothing to find in value or
// description.
AXNode staticText(std::string title) {
  AXNode node;
  node.role = "AXStaticText";
  node.title = std::move(title);
  return node;
}

// Children are stored by value, so a child has to be complete, identifier included, before it is
// passed in. Later changes to the local variable do not reach the tree.
AXNode withClasses(std::vector<std::string> classes, std::vector<AXNode> children = {}) {
  AXNode node;
  node.role = "AXGroup";
  node.classes = std::move(classes);
  node.children = std::move(children);
  return node;
}

// The pointers lead into the queried tree, so that tree must still be alive here.
std::vector<std::string> identifiersOf(const std::vector<const AXNode*>& nodes) {
  std::vector<std::string> ids;
  for (const AXNode* node : nodes)
    ids.push_back(node->identifier);
  return ids;
}

struct TextCase {
  const char* value;
  const char* title;
  const char* description;
  const char* expected;
};

TEST(AXNodeText, FallsBackFromValueToTitleToDescription) {
  const TextCase cases[] = {
      {"v", "t", "d", "v"}, {"", "t", "d", "t"}, {"", "", "d", "d"},
      {"", "", "", ""},     {"v", "", "", "v"},  {"", "t", "", "t"},
  };
  // The first non-empty field wins: {"", "t", "d"} has no value, so the title "t" is the text.
  // With all three empty the text is an empty string, not an error.
  for (const TextCase& c : cases) {
    AXNode node;
    node.value = c.value;
    node.title = c.title;
    node.description = c.description;
    EXPECT_EQ(node.text(), c.expected) << c.value << "|" << c.title << "|" << c.description;
  }
}

TEST(AXNodeHasClass, ComparesWholeNamesExactly) {
  AXNode node = withClasses({"tile", "speaking-now"});
  EXPECT_TRUE(node.hasClass("tile"));
  EXPECT_TRUE(node.hasClass("speaking-now"));
  EXPECT_FALSE(node.hasClass("speaking"));
  EXPECT_FALSE(node.hasClass("Tile"));
  // The name is compared with one list entry at a time, so two names joined by a space match
  // neither entry.
  EXPECT_FALSE(node.hasClass("tile speaking-now"));
  // A node without classes has no entry to compare, so even the empty name finds nothing.
  EXPECT_FALSE(AXNode().hasClass(""));
}

// root(a) -> [ x(tile) -> [ y(tile) ], z -> [ w(tile) ] ]
AXNode nestedTiles() {
  // Built from the leaves up, because each parent takes a copy of its children. An identifier set
  // after that copy would be missing from the returned tree.
  AXNode y = withClasses({"tile"});
  y.identifier = "y";
  AXNode x = withClasses({"tile"}, {y});
  x.identifier = "x";
  AXNode w = withClasses({"tile"});
  w.identifier = "w";
  AXNode z = withClasses({}, {w});
  z.identifier = "z";
  AXNode root = withClasses({"a"}, {x, z});
  root.identifier = "root";
  return root;
}

TEST(AXNodeFirst, ReturnsTheNodeItselfBeforeItsChildren) {
  AXNode root = nestedTiles();
  // Every node in this tree is an AXGroup, so the identifier alone shows that the root was tested
  // before its descendants.
  auto isGroup = [](const AXNode& n) { return n.role == "AXGroup"; };
  ASSERT_NE(root.first(isGroup), nullptr);
  EXPECT_EQ(root.first(isGroup)->identifier, "root");
}

TEST(AXNodeFirst, SearchesInPreOrder) {
  AXNode root = nestedTiles();
  // x, y and w all carry the class. x is met before its child y, and w comes last, under z.
  const AXNode* tile = root.first([](const AXNode& n) { return n.hasClass("tile"); });
  ASSERT_NE(tile, nullptr);
  EXPECT_EQ(tile->identifier, "x");
  // The leaves are y and w. The whole of x is searched before z, which makes y the first.
  const AXNode* leaf = root.first([](const AXNode& n) { return n.children.empty(); });
  ASSERT_NE(leaf, nullptr);
  EXPECT_EQ(leaf->identifier, "y");
  EXPECT_EQ(root.first([](const AXNode& n) { return n.hasClass("none"); }), nullptr);
}

TEST(AXNodeOutermost, NeverReturnsANodeNestedInAnotherMatch) {
  AXNode root = nestedTiles();
  // The search does not go below a match, so y is hidden by x. z itself does not match, so its
  // children are still searched and give w.
  auto tiles = root.outermost([](const AXNode& n) { return n.hasClass("tile"); });
  EXPECT_EQ(identifiersOf(tiles), (std::vector<std::string>{"x", "w"}));
}

TEST(AXNodeOutermost, MatchingRootIsTheOnlyResult) {
  AXNode root = nestedTiles();
  auto all = root.outermost([](const AXNode&) { return true; });
  EXPECT_EQ(identifiersOf(all), (std::vector<std::string>{"root"}));
  EXPECT_TRUE(root.outermost([](const AXNode&) { return false; }).empty());
}

TEST(AXNodeFirstStaticText, SkipsEmptyTextsAndOtherRoles) {
  AXNode button;
  // The button has a usable title but the wrong role, while emptyText has the right role but no
  // text. Neither may end the search.
  button.role = "AXButton";
  button.title = "Mute";
  AXNode emptyText = staticText("");
  AXNode deep = withClasses({}, {staticText("Alice")});
  // "Bob" is nearer to the root, but "Alice" comes earlier in pre-order because deep is searched
  // before its next sibling.
  AXNode root = withClasses({}, {button, emptyText, deep, staticText("Bob")});
  EXPECT_EQ(root.firstStaticText(), "Alice");
}

TEST(AXNodeFirstStaticText, IncludesTheNodeItselfAndUsesTextFallback) {
  AXNode self = staticText("");
  // Value and title are empty, so the text comes from the description. The node is tested before
  // its child, so "Dave" is not reached.
  self.description = "Carol";
  self.children = {staticText("Dave")};
  EXPECT_EQ(self.firstStaticText(), "Carol");
  // An empty static text counts as not found, so the result is nullopt rather than an empty
  // string.
  EXPECT_EQ(withClasses({}, {staticText("")}).firstStaticText(), std::nullopt);
}

struct CollapseCase {
  const char* name;
  std::string input;
  std::string expected;
};

TEST(CollapseWhitespace, SplitsAtWhitespaceAndJoinsWithOneSpace) {
  const CollapseCase cases[] = {
      {"empty", "", ""},
      {"only spaces", " \t\r\n ", ""},
      {"untouched", "Alice", "Alice"},
      {"single spaces between words", "Alice B Smith", "Alice B Smith"},
      {"one leading space", " Alice", "Alice"},
      {"one trailing space", "Alice ", "Alice"},
      {"two spaces inside", "Alice  Smith", "Alice Smith"},
      {"tab inside", "Alice\tSmith", "Alice Smith"},
      {"line break inside", "  Alice\n  Smith ", "Alice Smith"},
      {"all ascii whitespace", "a\tb\nc\vd\fe\rf g", "a b c d e f g"},
      {"crlf", "a\r\nb", "a b"},
      {"ascii controls are not whitespace",
       "a\x1f"
       "b",
       "a\x1f"
       "b"},
      {"no-break space", "Alice\u00a0Smith", "Alice Smith"},
      {"ideographic and em spaces", "\u3000Alice\u2003\u2003Smith\u2009", "Alice Smith"},
      {"line and paragraph separators", "a\u2028b\u2029c\u0085d", "a b c d"},
      {"non-ascii kept whole", "  Jos\u00e9   Garc\u00eda ", "Jos\u00e9 Garc\u00eda"},
      {"zero width space is not whitespace", "a\u200bb", "a\u200bb"},
      {"combining mark stays with its letter", "e\u0301 x", "e\u0301 x"},
      {"space with combining mark is one whitespace character", "a \u0301b", "a b"},
      {"no-break space extended by a mark", "a\u00a0\u0301b", "a b"},
      {"space extended by a joiner", "a \u200d b", "a b"},
      {"space extended by a spacing mark", "x \u093fy", "x y"},
      {"prefix holds on to the space after it", "\u0600\u00a0x \u0600  y",
       "\u0600\u00a0x \u0600  y"},
      {"emoji sequence", " \U0001F469\u200D\U0001F4BB  Ann ", "\U0001F469\u200D\U0001F4BB Ann"},
  };
  // One collapser serves all the cases, so state left by one input would show up in a later
  // result.
  WhitespaceCollapser collapser;
  for (const CollapseCase& c : cases) {
    EXPECT_EQ(collapseWhitespace(c.input), c.expected) << c.name;
    // The in-place form overwrites whatever the target held before.
    std::string target = "left over from an earlier node";
    // Cases that expect an empty string also prove that the target is cleared when there is
    // nothing to write.
    collapser.collapseInto(c.input, target);
    EXPECT_EQ(target, c.expected) << c.name;
  }
}

TEST(CollapseWhitespace, InvalidUtf8IsKeptAsNonWhitespace) {
  // A broken sequence must not take the following space with it, and a lone \xa0 byte is not a
  // no-break space. In the last case the complete pair \xc2\xa0 is dropped as whitespace and the
  // unfinished \xc2 is kept.
  const std::string cases[][2] = {
      {" \xff  a ", "\xff a"},
      {"\xc3 x", "\xc3 x"},
      {"a\xe2\x80 b\xa0", "a\xe2\x80 b\xa0"},
      {"\xf0\x9f\x98", "\xf0\x9f\x98"},
      {"\xc2\xa0\xc2", "\xc2"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(collapseWhitespace(c[0]), c[1]);
}

TEST(CollapseWhitespace, ReusedCollapserGivesTheSameResults) {
  WhitespaceCollapser collapser;
  // Non-ASCII input comes both before and after plain ASCII, so leftovers from either kind of call
  // would be noticed.
  EXPECT_EQ(collapser.collapse("\u00a0Zo\u00eb\u00a0\u00a0Lee"), "Zo\u00eb Lee");
  EXPECT_EQ(collapser.collapse(" plain  ascii "), "plain ascii");
  EXPECT_EQ(collapser.collapse("\u2003second\u2003call"), "second call");
}

TEST(AXBudgetExhausted, ByNodesOrByDeadline) {
  FakeClock clock(100.0);
  EXPECT_FALSE(AXBudget(1, 100.5, clock).exhausted());
  EXPECT_TRUE(AXBudget(0, 100.5, clock).exhausted());
  // A count below zero is exhausted just like zero.
  EXPECT_TRUE(AXBudget(-3, 100.5, clock).exhausted());
  EXPECT_TRUE(AXBudget(5, 100.0, clock).exhausted()) << "a deadline of now is reached";
  EXPECT_TRUE(AXBudget(5, 99.0, clock).exhausted());

  AXBudget budget(5, 100.5, clock);
  // The same budget object changes its answer as time passes, so it has to read the clock on each
  // call. At 100.4 there is time left, and at 100.5 the deadline is reached.
  clock.advance(0.4);
  EXPECT_FALSE(budget.exhausted());
  clock.advance(0.1);
  EXPECT_TRUE(budget.exhausted());
}

TEST(AXBudgetWindow, TakesTheEarlierOfPollDeadlineAndSixHundredMilliseconds) {
  FakeClock clock(50.0);
  // The poll deadline is ten seconds off, so the window limit applies: 50.0 + 0.6 = 50.6.
  AXBudget far = AXBudget::window(60.0, clock);
  EXPECT_EQ(far.remainingNodes, 10000);
  EXPECT_DOUBLE_EQ(far.deadline, 50.6);
  EXPECT_FALSE(far.truncated);

  // 50.25 comes before 50.6, so the poll deadline is kept as it is.
  AXBudget near = AXBudget::window(50.25, clock);
  EXPECT_DOUBLE_EQ(near.deadline, 50.25);
  // The budget points to the caller's clock and does not copy it, so the clock must outlive the
  // budget.
  EXPECT_EQ(near.clock, &clock);
}

}  // namespace
}  // namespace mervanto
