// Tests of the snapshot walk and the window-level accessibility operations against
// the in-memory fake.
#include "Parleyscope/ax.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test-support/fake_accessibility.h"
#include "test-support/fake_clock.h"

namespace mervanto {
namespace {

using Attributes = FakeAccessibility::Attributes;

constexpr int32_t kPid = 42;

NodePredicate always() {
  return [](const AXNode&) { return true; };
}

// The name is captured by copy, so the predicate stays usable after the argument is gone.
NodePredicate hasClass(std::string name) {
  return [name](const AXNode& node) { return node.hasClass(name); };
}

// For tests that look only at the shape of the tree, where the identifier is enough to recognise a
// node.
Attributes named(const std::string& identifier) {
  return {{"AXIdentifier", identifier}};
}

// A parent is listed before its children, in the same order in which the walk spends its budget.
// Truncated trees can therefore be compared with a prefix of the full list.
void flatten(const AXNode& node, std::vector<std::string>& out) {
  out.push_back(node.identifier);
  for (const AXNode& child : node.children)
    flatten(child, out);
}

std::vector<std::string> preOrder(const AXNode& node) {
  std::vector<std::string> out;
  flatten(node, out);
  return out;
}

// Each test gets a new clock and a desk with one application and one window. Tests add their
// elements below the window and then take a snapshot through snap(), or call the AX functions
// directly.
class AXTest : public ::testing::Test {
 protected:
  AXTest() : fake(clock) {
    application = fake.addApplication(kPid, "com.example.app");
    window = fake.addWindow(application, false, Rect{0, 0, 800, 600}, named("window"));
  }

  // The deadline counts from the clock's time at this call, so a budget made before time is spent
  // has less of it left. The defaults are large enough to stay out of the way of tests about other
  // things.
  AXBudget budget(int64_t nodes = 10000, double seconds = 10.0) {
    return AXBudget(nodes, clock.now() + seconds, clock);
  }

  // The budget is taken by reference so that a test can look at remainingNodes and truncated after
  // the walk. Without further arguments nothing is pruned and no size is kept.
  std::optional<AXNode> snap(AXBudget& b, const NodePredicate& prune = AX::never,
                             const NodePredicate& sized = AX::never) {
    return AX::snapshot(window, b, 0, prune, sized);
  }

  // Members are initialised in the order of declaration, and fake is built from the clock, so the
  // clock has to come first.
  FakeClock clock;
  FakeAccessibility fake;
  AXElement application;
  AXElement window;
};

TEST_F(AXTest, AttributesHasTheNineNamesInReplyOrder) {
  // The snapshot takes the reply apart by position, so this order is part of the contract.
  // Changing it on one side only would put one attribute's value into another field.
  EXPECT_EQ(AX::attributes(),
            (std::vector<std::string>{"AXRole", "AXSubrole", "AXTitle", "AXDescription", "AXValue",
                                      "AXIdentifier", "AXURL", "AXDOMClassList", "AXChildren"}));
}

TEST_F(AXTest, SnapshotBuildsTheNodeFromTheReplyByPosition) {
  // Title, description and value are collapsed, while subrole and identifier must come through
  // with their spaces and line breaks. Giving title and identifier the same raw text shows both
  // treatments side by side.
  fake.addChild(window, {{"AXRole", "AXGroup"},
                         {"AXSubrole", " AXTile "},
                         {"AXTitle", "  Alice\n  Smith "},
                         {"AXDescription", "\tcamera\u00a0off "},
                         {"AXValue", " 3  people "},
                         {"AXIdentifier", "  Alice\n  Smith "},
                         {"AXURL", AXUrl{"https://example.com/a b"}},
                         {"AXDOMClassList", AXList{"tile", "speaking"}}});
  AXBudget b = budget();
  std::optional<AXNode> root = snap(b);
  ASSERT_TRUE(root);
  EXPECT_EQ(root->role, "AXWindow");
  ASSERT_EQ(root->children.size(), 1u);
  const AXNode& tile = root->children[0];
  EXPECT_EQ(tile.role, "AXGroup");
  EXPECT_EQ(tile.subrole, " AXTile ");
  EXPECT_EQ(tile.title, "Alice Smith");
  EXPECT_EQ(tile.description, "camera off");
  EXPECT_EQ(tile.value, "3 people");
  EXPECT_EQ(tile.identifier, "  Alice\n  Smith ");
  EXPECT_EQ(tile.url, "https://example.com/a b");
  EXPECT_EQ(tile.classes, (std::vector<std::string>{"tile", "speaking"}));
  // No sizing predicate was given, so the size stays absent.
  EXPECT_FALSE(tile.size);
  EXPECT_TRUE(tile.children.empty());
  EXPECT_FALSE(b.truncated);
  // The window and its one child each cost a node: 10000 - 2 = 9998.
  EXPECT_EQ(b.remainingNodes, 9998);
}

TEST_F(AXTest, MistypedOrUnreadableSlotsBecomeEmpty) {
  // The role is a number, the identifier a list and the URL a plain string. Each slot is decoded
  // by itself, so a bad one is emptied without losing the element or its other fields.
  AXElement child = fake.addChild(window, {{"AXRole", 7},
                                           {"AXTitle", "Title"},
                                           {"AXDescription", "Description"},
                                           {"AXValue", 42.5},
                                           {"AXIdentifier", AXList{"x"}},
                                           {"AXURL", "https://not-a-url-object"},
                                           {"AXDOMClassList", AXList{"tile", 3}}});
  // These errors belong to single slots inside a reply that succeeds as a whole, unlike
  // failMultipleReads, which makes the entire read fail.
  fake.failAttribute(child, "AXSubrole", kAXErrorAttributeUnsupported);
  fake.failAttribute(child, "AXTitle", kAXErrorNoValue);
  AXBudget b = budget();
  std::optional<AXNode> root = snap(b);
  ASSERT_TRUE(root);
  ASSERT_EQ(root->children.size(), 1u);
  const AXNode& node = root->children[0];
  EXPECT_EQ(node.role, "");
  EXPECT_EQ(node.subrole, "");
  EXPECT_EQ(node.title, "");
  EXPECT_EQ(node.value, "") << "a number is not a value text";
  // Value and title both ended up empty, so text() falls through to the description, the one
  // readable text.
  EXPECT_EQ(node.text(), "Description");
  EXPECT_EQ(node.identifier, "");
  EXPECT_EQ(node.url, "");
  EXPECT_TRUE(node.classes.empty()) << "a class list with a non-string is not read";
}

TEST_F(AXTest, ExhaustedBudgetYieldsNothingAndMarksTruncated) {
  AXBudget none = budget(0);
  EXPECT_FALSE(snap(none));
  EXPECT_TRUE(none.truncated);

  // The deadline is the current time, which already counts as reached although ten nodes remain.
  AXBudget late = AXBudget(10, clock.now(), clock);
  EXPECT_FALSE(snap(late));
  EXPECT_TRUE(late.truncated);
  // The budget is checked before the read, so an exhausted one costs the application no call at
  // all.
  EXPECT_EQ(fake.multipleReadCount(), 0);
}

TEST_F(AXTest, TenThousandAndOneElementsKeepTheFirstTenThousandInPreOrder) {
  // window + 100 groups of 99 leaves = 10001 elements.
  std::vector<std::string> expected = {"window"};
  // The names are recorded in creation order, each group followed by its leaves, which is also
  // pre-order. The total is 1 + 100 * (1 + 99) = 10001.
  for (int g = 0; g < 100; ++g) {
    std::string group = "g" + std::to_string(g);
    AXElement element = fake.addChild(window, named(group));
    expected.push_back(group);
    for (int l = 0; l < 99; ++l) {
      std::string leaf = group + "." + std::to_string(l);
      fake.addChild(element, named(leaf));
      expected.push_back(leaf);
    }
  }
  ASSERT_EQ(expected.size(), 10001u);
  // The window budget allows 10000 nodes. No call cost is set, so the node count ends this walk
  // and not the deadline.
  AXBudget b = AXBudget::window(clock.now() + 1.0, clock);
  std::optional<AXNode> root = snap(b);
  ASSERT_TRUE(root);
  // The one element over the limit is the very last leaf, g99.98.
  expected.pop_back();
  EXPECT_EQ(preOrder(*root), expected);
  EXPECT_TRUE(b.truncated);
  // The last leaf is refused before it is read, so there is no read number 10001.
  EXPECT_EQ(fake.multipleReadCount(), 10000);
}

TEST_F(AXTest, FailingChildrenAreLeftOutAndLaterSiblingsRead) {
  struct Case {
    const char* name;
    AXError code;
    bool truncated;
  };
  const Case cases[] = {
      {"cannot complete", kAXErrorCannotComplete, true},
      {"invalid element", kAXErrorInvalidUIElement, false},
      {"failure", kAXErrorFailure, false},
  };
  for (const Case& c : cases) {
    // A desk of its own for each case keeps one case's failure out of the next.
    FakeAccessibility desk(clock);
    AXElement app = desk.addApplication(1);
    AXElement win = desk.addWindow(app, false, std::nullopt, named("w"));
    desk.addChild(win, named("a"));
    AXElement bad = desk.addChild(win, named("bad"));
    // This child can only be found through the reply for "bad", so it is lost together with its
    // parent.
    desk.addChild(bad, named("under-bad"));
    desk.addChild(win, named("c"));
    desk.failMultipleReads(bad, c.code);
    AXBudget b = budget();
    std::optional<AXNode> root = AX::snapshot(win, b, 0, AX::never);
    ASSERT_TRUE(root) << c.name;
    EXPECT_EQ(preOrder(*root), (std::vector<std::string>{"w", "a", "c"})) << c.name;
    // Only "cannot complete" marks the budget. After the other two errors the element is missing
    // from the tree, yet the walk still counts as complete.
    EXPECT_EQ(b.truncated, c.truncated) << c.name;
    // Four reads were tried: w, a, bad and c.
    EXPECT_EQ(b.remainingNodes, 10000 - 4) << c.name << ": the failed read is paid for";
  }
}

TEST_F(AXTest, ReplyThatIsNotNineEntriesYieldsNothingWithoutMark) {
  // Eight and ten entries lie one to either side of the nine attributes, so a reply that is too
  // long is refused as well as one that is too short.
  AXList eight(8, AXValue("x"));
  AXList ten(10, AXValue("x"));
  const AXValue replies[] = {AXValue(eight), AXValue(ten), AXValue("not a list"), AXValue()};
  for (const AXValue& reply : replies) {
    FakeAccessibility desk(clock);
    AXElement app = desk.addApplication(1);
    AXElement win = desk.addWindow(app, false, std::nullopt, named("w"));
    AXElement odd = desk.addChild(win, named("odd"));
    desk.addChild(win, named("next"));
    desk.replaceMultipleReply(odd, reply);
    AXBudget b = budget();
    std::optional<AXNode> root = AX::snapshot(win, b, 0, AX::never);
    ASSERT_TRUE(root);
    EXPECT_EQ(preOrder(*root), (std::vector<std::string>{"w", "next"}));
    EXPECT_FALSE(b.truncated);

    // The same reply on the root leaves no tree to return. Truncated stays false, which tells this
    // apart from a spent budget, where the result is also empty.
    desk.replaceMultipleReply(win, reply);
    AXBudget again = budget();
    EXPECT_FALSE(AX::snapshot(win, again, 0, AX::never));
    EXPECT_FALSE(again.truncated);
  }
}

TEST_F(AXTest, OnlyElementReferencesAmongChildrenAreRead) {
  AXElement a = fake.addElement(kPid, named("a"));
  AXElement b = fake.addElement(kPid, named("b"));
  // Strings, numbers and URLs between the references are passed over, and the elements keep their
  // order.
  fake.set(window, "AXChildren", AXList{"text", a, 3.0, AXUrl{"u"}, b});
  AXBudget budgetForWalk = budget();
  std::optional<AXNode> root = snap(budgetForWalk);
  ASSERT_TRUE(root);
  EXPECT_EQ(preOrder(*root), (std::vector<std::string>{"window", "a", "b"}));

  // A bare element is not treated as a list of one, so the window ends up without children.
  fake.set(window, "AXChildren", AXValue(a));
  AXBudget notAList = budget();
  root = snap(notAList);
  ASSERT_TRUE(root);
  EXPECT_TRUE(root->children.empty());
}

TEST_F(AXTest, DepthEightyKeepsAttributesButNoChildren) {
  // A chain below the window: the window is depth 0, chain element k is depth k.
  AXElement parent = window;
  // The chain goes two levels past the limit, so a walk that stopped one level too late would
  // still find something to read.
  for (int depth = 1; depth <= 82; ++depth) {
    parent = fake.addChild(parent, {{"AXIdentifier", std::to_string(depth)},
                                    {"AXTitle", "level " + std::to_string(depth)}});
  }
  AXBudget b = budget();
  std::optional<AXNode> root = snap(b);
  ASSERT_TRUE(root);
  // The pointer moves down inside root, which is not changed while it is in use.
  const AXNode* node = &*root;
  int depth = 0;
  while (!node->children.empty()) {
    ASSERT_EQ(node->children.size(), 1u);
    node = &node->children[0];
    ++depth;
  }
  EXPECT_EQ(depth, 80);
  EXPECT_EQ(node->identifier, "80");
  EXPECT_EQ(node->title, "level 80");
  // Stopping at the depth limit is normal and does not count as truncation, although levels 81 and
  // 82 are missing.
  EXPECT_FALSE(b.truncated);
  // Depths 0 to 80 make 81 reads. Level 81 is known from its parent's child list but is not read.
  EXPECT_EQ(fake.multipleReadCount(), 81);
}

TEST_F(AXTest, PrunedNodeKeepsItsSizeButItsSubtreeIsNotRead) {
  AXElement site = fake.addChild(window, {{"AXIdentifier", "site"},
                                          {"AXDOMClassList", AXList{"other-site"}},
                                          {"AXSize", Size{320, 200}}});
  fake.addChild(site, named("hidden"));
  fake.addChild(window, named("after"));
  AXBudget b = budget();
  // The same class selects the node for sizing and for pruning, to show that pruning cuts off only
  // the children.
  std::optional<AXNode> root = snap(b, hasClass("other-site"), hasClass("other-site"));
  ASSERT_TRUE(root);
  EXPECT_EQ(preOrder(*root), (std::vector<std::string>{"window", "site", "after"}));
  EXPECT_EQ(root->children[0].size, (Size{320, 200}));
  // The window, "site" and "after" are read. "hidden" costs neither a read nor a node of the
  // budget.
  EXPECT_EQ(fake.multipleReadCount(), 3);
  EXPECT_EQ(b.remainingNodes, 10000 - 3);
}

TEST_F(AXTest, PruneSeesTheSizeReadForTheNode) {
  fake.addChild(window, {{"AXIdentifier", "big"}, {"AXSize", Size{500, 500}}});
  AXBudget b = budget();
  bool sawSize = false;
  std::optional<AXNode> root = snap(
      b,
      [&](const AXNode& node) {
        // The size has to be in the node before the prune predicate runs, since a predicate may
        // decide by it. Returning false lets the walk go on as usual.
        if (node.identifier == "big") sawSize = node.size.has_value();
        return false;
      },
      always());
  ASSERT_TRUE(root);
  EXPECT_TRUE(sawSize);
}

TEST_F(AXTest, SizeIsReadOnlyForSelectedNodesAndOnlyWhenItIsASize) {
  fake.addChild(window, {{"AXIdentifier", "picked"},
                         {"AXDOMClassList", AXList{"measure"}},
                         {"AXSize", Size{10, 20}}});
  fake.addChild(window, {{"AXIdentifier", "other"}, {"AXSize", Size{30, 40}}});
  // This one is selected, but its AXSize holds a point. The kind of value is checked, so the two
  // numbers are not taken for a width and a height.
  fake.addChild(
      window,
      {{"AXIdentifier", "point"}, {"AXDOMClassList", AXList{"measure"}}, {"AXSize", Point{1, 2}}});
  AXElement failing =
      fake.addChild(window, {{"AXIdentifier", "failing"}, {"AXDOMClassList", AXList{"measure"}}});
  // Only the size slot fails here, so the element stays in the tree without a size.
  fake.failAttribute(failing, "AXSize", kAXErrorCannotComplete);
  AXBudget b = budget();
  std::optional<AXNode> root = snap(b, AX::never, hasClass("measure"));
  ASSERT_TRUE(root);
  ASSERT_EQ(root->children.size(), 4u);
  EXPECT_EQ(root->children[0].size, (Size{10, 20}));
  EXPECT_FALSE(root->children[1].size);
  EXPECT_FALSE(root->children[2].size);
  EXPECT_FALSE(root->children[3].size);
  // The window was created 800 by 600, but it lacks the class "measure", so its size is not kept.
  EXPECT_FALSE(root->size);
  EXPECT_FALSE(b.truncated) << "a failed size read does not mark the budget";
}

TEST_F(AXTest, AttributesWithSizeAreTheNineAndTheSize) {
  std::vector<std::string> expected = AX::attributes();
  // The size goes at the end, so the first nine positions mean the same in both kinds of reply.
  expected.push_back("AXSize");
  EXPECT_EQ(AX::attributesWithSize(), expected);
}

TEST_F(AXTest, ASizingWalkReadsEachSizeInTheSameExchange) {
  // A size comes with the element's other attributes: a walk that keeps sizes costs
  // the application no more round trips than one that does not.
  fake.setCallCost(0.01);
  fake.addChild(window, {{"AXIdentifier", "picked"},
                         {"AXDOMClassList", AXList{"measure"}},
                         {"AXSize", Size{10, 20}}});
  fake.addChild(window, {{"AXIdentifier", "other"}, {"AXSize", Size{30, 40}}});
  for (bool sizing : {false, true}) {
    AXBudget b = budget();
    double start = clock.now();
    // The counter runs on over both passes, so only the difference belongs to this walk.
    int readsBefore = fake.multipleReadCount();
    std::optional<AXNode> root = snap(b, AX::never, sizing ? hasClass("measure") : AX::never);
    ASSERT_TRUE(root) << sizing;
    // The window and its two children take one read each, with or without sizes. At 0.01 a call
    // that is 0.03 in all, and a separate size request would show up in the time.
    EXPECT_EQ(fake.multipleReadCount() - readsBefore, 3) << sizing;
    EXPECT_NEAR(clock.now() - start, 0.03, 1e-9) << "no call besides the three reads";
    EXPECT_EQ(root->children[0].size, sizing ? std::optional<Size>(Size{10, 20}) : std::nullopt);
    EXPECT_FALSE(root->children[1].size) << "not selected";
  }
}

TEST_F(AXTest, OnlyASizingWalkAsksForSizes) {
  // This element fails every read that asks for "AXSize".
  AXElement child = fake.addChild(window, {{"AXDOMClassList", AXList{"measure"}}});
  // The name limits the failure to reads that ask for it, so the same element can be read in the
  // plain walk.
  fake.failMultipleReads(child, kAXErrorFailure, "AXSize");
  AXBudget plain = budget();
  std::optional<AXNode> root = snap(plain);
  ASSERT_TRUE(root);
  EXPECT_EQ(root->children.size(), 1u);
  AXBudget sizing = budget();
  root = snap(sizing, AX::never, hasClass("measure"));
  ASSERT_TRUE(root);
  // Asking for the size makes the whole read of this element fail, so the child itself is left out
  // and not merely its size.
  EXPECT_TRUE(root->children.empty());
}

TEST_F(AXTest, DeadlineDuringTheWalkStopsReadingAndKeepsThePartialTree) {
  fake.setCallCost(0.01);
  for (int i = 0; i < 10; ++i)
    fake.addChild(window, named("c" + std::to_string(i)));
  // The deadline lies halfway between two call times, so rounding in the added call costs cannot
  // change which reads fit.
  AXBudget b = budget(10000, 0.055);
  std::optional<AXNode> root = snap(b);
  ASSERT_TRUE(root);
  // Reads at 0.00 .. 0.05 fit before the deadline; the one due at 0.06 does not.
  EXPECT_EQ(preOrder(*root), (std::vector<std::string>{"window", "c0", "c1", "c2", "c3", "c4"}));
  EXPECT_TRUE(b.truncated);
  EXPECT_EQ(fake.multipleReadCount(), 6);
}

TEST_F(AXTest, NodeBudgetRunningOutInASubtreeStopsEveryAncestor) {
  AXElement a = fake.addChild(window, named("a"));
  fake.addChild(a, named("a1"));
  fake.addChild(a, named("a2"));
  fake.addChild(window, named("b"));
  // The three nodes go to the window, a and a1. Once a2 is refused, the walk must not carry on
  // with b one level up.
  AXBudget b = budget(3);
  std::optional<AXNode> root = snap(b);
  ASSERT_TRUE(root);
  EXPECT_EQ(preOrder(*root), (std::vector<std::string>{"window", "a", "a1"}));
  EXPECT_TRUE(b.truncated);
  // Neither a2 nor b was tried.
  EXPECT_EQ(fake.multipleReadCount(), 3);
}

// A tree with every field set at every level, deeper and wider than the windows it
// is recycled for, so that whatever a snapshot fails to overwrite shows.
AXNode clutter(int depth) {
  AXNode node;
  node.role = "AXStaleRole";
  node.subrole = "AXStaleSubrole";
  node.title = "a stale title, long enough to live on the heap";
  node.description = "a stale description, long enough to live on the heap";
  node.value = "a stale value, long enough to live on the heap";
  node.identifier = "stale-identifier";
  node.url = "https://example.com/a/stale/address/long/enough/for/the/heap";
  node.classes = {"stale-a", "stale-b", "a stale class, long enough to live on the heap"};
  node.size = Size{1, 2};
  // Four children on each level give clutter(3) 1 + 4 + 16 + 64 = 85 nodes, far more than the
  // window under test has.
  if (depth > 0) {
    for (int i = 0; i < 4; ++i)
      node.children.push_back(clutter(depth - 1));
  }
  return node;
}

TEST_F(AXTest, SnapshotInARecycledTreeEqualsAFreshOne) {
  fake.addChild(window, {{"AXRole", "AXGroup"},
                         {"AXTitle", "  Alice\n Smith "},
                         {"AXDescription", "muted"},
                         {"AXURL", AXUrl{"https://example.com/call"}},
                         {"AXDOMClassList", AXList{"tile"}}});
  AXElement plain = fake.addChild(window, {{"AXRole", "AXStaticText"}, {"AXValue", "Bob"}});
  fake.addChild(plain, named("under-plain"));
  // The failed child must leave no gap, and no stale node, between its neighbours.
  AXElement bad = fake.addChild(window, named("bad"));
  fake.failMultipleReads(bad, kAXErrorFailure);
  // Neither slot can be decoded, so both fields have to be emptied. Skipping the assignment would
  // leave the stale title and classes in place.
  AXElement mistyped = fake.addChild(window, {{"AXTitle", 3}, {"AXDOMClassList", AXList{"x", 1}}});
  fake.addChild(mistyped, {{"AXDOMClassList", AXList{"tile"}}, {"AXSize", Size{160, 90}}});
  // A pruned node must also drop the children that the recycled tree had at its place.
  AXElement pruned = fake.addChild(window, {{"AXDOMClassList", AXList{"other-site"}}});
  fake.addChild(pruned, named("under-pruned"));
  fake.addChild(window, named("last"));

  struct Case {
    const char* name;
    AXNode recycled;
    int64_t nodes;
  };
  // Twelve children are more than the window has, so the surplus must be removed. They have no
  // children of their own, so deeper levels have to be created anew.
  AXNode shallowWide = clutter(0);
  shallowWide.children.assign(12, clutter(0));
  const Case cases[] = {
      {"nothing to recycle", AXNode(), 10000},
      {"a larger tree", clutter(3), 10000},
      {"a single node", clutter(0), 10000},
      {"a wide tree of leaves", shallowWide, 10000},
      {"a larger tree, budget running out", clutter(3), 4},
  };
  for (const Case& c : cases) {
    // A walk without a recycled tree, under an equal budget, provides the expected result. With
    // four nodes the budget ends after the window, the group, the static text and its child.
    AXBudget freshBudget = budget(c.nodes);
    std::optional<AXNode> fresh =
        AX::snapshot(window, freshBudget, 0, hasClass("other-site"), hasClass("tile"));
    AXBudget recycledBudget = budget(c.nodes);
    // The walk may consume the tree it is given, so it gets a copy and the case itself stays
    // unchanged.
    std::optional<AXNode> recycled = AX::snapshot(window, recycledBudget, 0, hasClass("other-site"),
                                                  hasClass("tile"), AXNode(c.recycled));
    // Two empty results would compare equal, so the fresh one has to be present for the comparison
    // to mean something.
    ASSERT_TRUE(fresh) << c.name;
    EXPECT_EQ(recycled, fresh) << c.name;
    EXPECT_EQ(recycledBudget.truncated, freshBudget.truncated) << c.name;
    EXPECT_EQ(recycledBudget.remainingNodes, freshBudget.remainingNodes) << c.name;
  }
  // Its own earlier copy, after the window changed.
  AXBudget firstBudget = budget();
  std::optional<AXNode> before = snap(firstBudget);
  ASSERT_TRUE(before);
  // The earlier tree still holds the value "Bob" and the class "other-site". The first has to
  // disappear and the second has to be replaced.
  fake.erase(plain, "AXValue");
  fake.set(pruned, "AXDOMClassList", AXList{"now-open"});
  AXBudget freshBudget = budget();
  std::optional<AXNode> fresh = snap(freshBudget);
  AXBudget recycledBudget = budget();
  // The earlier tree is moved in and must not be used after this call.
  EXPECT_EQ(AX::snapshot(window, recycledBudget, 0, AX::never, AX::never, std::move(*before)),
            fresh);
}

TEST_F(AXTest, FailedSnapshotInARecycledTreeYieldsNothing) {
  fake.failMultipleReads(window, kAXErrorInvalidUIElement);
  AXBudget b = budget();
  // The recycled tree must not be handed back with its stale contents when the root itself cannot
  // be read.
  EXPECT_FALSE(AX::snapshot(window, b, 0, AX::never, AX::never, clutter(2)));
}

TEST_F(AXTest, WindowsAreTheElementReferencesOfAXWindows) {
  AXElement second = fake.addWindow(application);
  EXPECT_EQ(AX::windows(application), (std::vector<AXElement>{window, second}));

  // Entries that are not elements are skipped, while the reference between them is still found.
  fake.set(application, "AXWindows", AXList{"x", second, 1.0});
  EXPECT_EQ(AX::windows(application), (std::vector<AXElement>{second}));

  fake.set(application, "AXWindows", AXValue(second));
  EXPECT_TRUE(AX::windows(application).empty());

  // A failed read gives an empty list, so a caller cannot tell it from an application without
  // windows.
  fake.failAttribute(application, "AXWindows", kAXErrorCannotComplete);
  EXPECT_TRUE(AX::windows(application).empty());

  // An element can be made for a process that does not exist. Nothing shows until it is read, and
  // then the list is simply empty.
  EXPECT_TRUE(AX::windows(AX::application(fake, 9999)).empty()) << "unknown process";
  EXPECT_EQ(AX::application(fake, kPid), application);
}

TEST_F(AXTest, WindowStateDecodesMinimizedAndFrame) {
  struct Case {
    const char* name;
    AXValue minimized;
    AXValue position;
    AXValue size;
    AXWindowState expected;
  };
  // The flag and the frame are decoded independently, so a bad position leaves the minimized flag
  // intact. A frame needs a point and a size in the right slots, and one of them alone gives no
  // frame. The number 1 does not count as true.
  const Case cases[] = {
      {"all readable", true, Point{10, 20}, Size{300, 200}, {true, Rect{10, 20, 300, 200}}},
      {"not minimized", false, Point{-5, 0}, Size{1, 2}, {false, Rect{-5, 0, 1, 2}}},
      {"minimized as number", 1, Point{0, 0}, Size{1, 1}, {false, Rect{0, 0, 1, 1}}},
      {"position missing", true, AXSlotError{}, Size{1, 1}, {true, std::nullopt}},
      {"size is a point", true, Point{0, 0}, Point{1, 1}, {true, std::nullopt}},
      {"position is a size", false, Size{0, 0}, Size{1, 1}, {false, std::nullopt}},
  };
  for (const Case& c : cases) {
    // The reply holds the three values in the order minimized, position, size.
    fake.replaceMultipleReply(window, AXList{c.minimized, c.position, c.size});
    EXPECT_EQ(AX::windowState(window), c.expected) << c.name;
  }
}

TEST_F(AXTest, WindowStateDefaultsWhenTheReadFails) {
  EXPECT_EQ(AX::windowState(window), (AXWindowState{false, Rect{0, 0, 800, 600}}));
  // The first slot says true, but a reply of two entries is dropped as a whole and not decoded in
  // part.
  fake.replaceMultipleReply(window, AXList{true, Point{0, 0}});
  EXPECT_EQ(AX::windowState(window), AXWindowState{});
  fake.replaceMultipleReply(window, AXValue(true));
  EXPECT_EQ(AX::windowState(window), AXWindowState{});
  fake.failMultipleReads(window, kAXErrorCannotComplete);
  EXPECT_EQ(AX::windowState(window), AXWindowState{});
}

TEST_F(AXTest, OnScreenWindowFramesGroupsByOwnerAndSkipsIncompleteEntries) {
  fake.addWindowListEntry({7, "a", 0, Rect{0, 0, 10, 10}});
  // Without an owner the frame cannot be assigned to a process, and without bounds the next entry
  // has no frame to give. Both are left out and do not disturb the entries around them.
  fake.addWindowListEntry({std::nullopt, "no pid", 0, Rect{1, 1, 1, 1}});
  fake.addWindowListEntry({8, "no bounds", 0, std::nullopt});
  fake.addWindowListEntry({7, "a", 0, Rect{5, 5, 20, 20}});
  // The owner is narrowed to 32 bits, so 2^32 + 9 is listed under 9.
  fake.addWindowListEntry({(int64_t{1} << 32) + 9, "wide pid", 0, Rect{2, 2, 2, 2}});
  auto frames = AX::onScreenWindowFrames(fake);
  EXPECT_EQ(fake.lastWindowListOptions(), 17u);
  std::map<int32_t, std::vector<Rect>> expected = {
      {7, {Rect{0, 0, 10, 10}, Rect{5, 5, 20, 20}}},
      {9, {Rect{2, 2, 2, 2}}},
  };
  EXPECT_EQ(frames, expected);

  fake.setWindowListAvailable(false);
  // When the system gives no list the result is an empty map, the same as with no windows on
  // screen.
  EXPECT_TRUE(AX::onScreenWindowFrames(fake).empty());
}

TEST(AXIsOnScreen, ToleratesTwoPointsInEveryMeasure) {
  const Rect frame{100, 100, 400, 300};
  struct Case {
    const char* name;
    std::optional<Rect> frame;
    std::optional<std::vector<Rect>> frames;
    bool expected;
  };
  // Whatever is unknown counts as on screen: no frame, no list or an empty list. The limit of two
  // points is inclusive and holds for each measure separately, so being off by 2.0 in all four
  // passes while 2.5 in a single one fails. In the standardised case the negative sizes turn the
  // origin into 500 - 400 = 100 and 400 - 300 = 100, which gives the same rectangle.
  const Case cases[] = {
      {"absent frame", std::nullopt, std::vector<Rect>{Rect{0, 0, 1, 1}}, true},
      {"absent frames", frame, std::nullopt, true},
      {"empty frames", frame, std::vector<Rect>{}, true},
      {"exact", frame, std::vector<Rect>{frame}, true},
      {"2.0 in every measure", frame, std::vector<Rect>{Rect{102, 98, 402, 298}}, true},
      {"2.5 in x", frame, std::vector<Rect>{Rect{102.5, 100, 400, 300}}, false},
      {"2.5 in y", frame, std::vector<Rect>{Rect{100, 97.5, 400, 300}}, false},
      {"2.5 in width", frame, std::vector<Rect>{Rect{100, 100, 402.5, 300}}, false},
      {"2.5 in height", frame, std::vector<Rect>{Rect{100, 100, 400, 297.5}}, false},
      {"second of several", frame, std::vector<Rect>{Rect{0, 0, 5, 5}, frame}, true},
      {"standardised", Rect{500, 400, -400, -300}, std::vector<Rect>{frame}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AX::isOnScreen(c.frame, c.frames), c.expected) << c.name;
  }
}

TEST_F(AXTest, EnableWebAccessibilityPrefersTheManualSwitch) {
  using Change = WebAccessibilityChange;
  struct Case {
    const char* name;
    bool manualOn;
    AXError manualSet;
    bool enhancedOn;
    AXError enhancedSet;
    Change expected;
    std::vector<std::string> sets;
  };
  const std::string manual = AX::manualAccessibility;
  const std::string enhanced = AX::enhancedUserInterface;
  // A manual set that times out is still reported as manual, and the enhanced switch is left
  // alone. The same error on the enhanced switch gives none. A switch that is already on is not
  // set again, which is why the fourth and first cases lack that call.
  const Case cases[] = {
      {"manual already on", true, kAXErrorSuccess, false, kAXErrorSuccess, Change::none, {}},
      {"manual set", false, kAXErrorSuccess, false, kAXErrorSuccess, Change::manual, {manual}},
      {"manual set times out",
       false,
       kAXErrorCannotComplete,
       false,
       kAXErrorSuccess,
       Change::manual,
       {manual}},
      {"manual refused, enhanced set",
       false,
       kAXErrorAttributeUnsupported,
       false,
       kAXErrorSuccess,
       Change::enhanced,
       {manual, enhanced}},
      {"manual refused, enhanced already on",
       false,
       kAXErrorFailure,
       true,
       kAXErrorSuccess,
       Change::none,
       {manual}},
      {"both refused",
       false,
       kAXErrorFailure,
       false,
       kAXErrorCannotComplete,
       Change::none,
       {manual, enhanced}},
  };
  for (const Case& c : cases) {
    FakeAccessibility desk(clock);
    AXElement app = desk.addApplication(3);
    // A switch that is off is left out altogether, since a missing attribute reads as not true.
    if (c.manualOn) desk.set(app, manual, true);
    if (c.enhancedOn) desk.set(app, enhanced, true);
    desk.setSetStatus(app, manual, c.manualSet, c.manualSet == kAXErrorSuccess);
    desk.setSetStatus(app, enhanced, c.enhancedSet, c.enhancedSet == kAXErrorSuccess);
    EXPECT_EQ(AX::enableWebAccessibility(app), c.expected) << c.name;
    std::vector<std::string> sets;
    // The recorded calls show the order as well as the number: manual is tried first, and enhanced
    // follows only after a refusal.
    for (const auto& call : desk.setCalls()) {
      EXPECT_TRUE(call.value) << c.name;
      EXPECT_EQ(call.element, app) << c.name;
      sets.push_back(call.name);
    }
    EXPECT_EQ(sets, c.sets) << c.name;
  }
}

TEST_F(AXTest, IsTrueOnlyForABooleanTrue) {
  const std::string name = "AXSwitch";
  EXPECT_FALSE(AX::isTrue(application, name)) << "missing";
  // Numbers and strings are not converted, so neither 1 nor "true" turns the switch on.
  fake.set(application, name, 1);
  EXPECT_FALSE(AX::isTrue(application, name)) << "a number";
  fake.set(application, name, "true");
  EXPECT_FALSE(AX::isTrue(application, name)) << "a string";
  fake.set(application, name, false);
  EXPECT_FALSE(AX::isTrue(application, name));
  fake.set(application, name, true);
  EXPECT_TRUE(AX::isTrue(application, name));
  // The attribute still holds true from the step before, so the false comes from the failed read
  // alone.
  fake.failAttribute(application, name, kAXErrorCannotComplete);
  EXPECT_FALSE(AX::isTrue(application, name)) << "a failed read";
}

}  // namespace
}  // namespace mervanto
