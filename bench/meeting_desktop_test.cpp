// Tests of the benchmark desktop generator: exact sizes, determinism, and that the
// monitor's own snapshot reads the whole window from the written desktop.
#include "bench/meeting_desktop.h"

#include <gtest/gtest.h>

#include "Parleyscope/ax.h"
#include "platform/clock.h"
#include "platform/simdesk/sim_desktop.h"
#include "platform/test_directory.h"

namespace mervanto::bench {
namespace {

int nodeCount(const AXNode& node) {
  int count = 1;
  for (const AXNode& child : node.children)
    count += nodeCount(child);
  return count;
}

TEST(MeetingWindowTree, HasExactlyTheRequestedNumberOfNodes) {
  // One node, the browser controls cut short, the tiles cut mid-way, the full size.
  for (int elements : {1, 2, 9, 1000, kWindowElements}) {
    SCOPED_TRACE(elements);
    nlohmann::ordered_json tree = meetingWindowTree(elements);
    EXPECT_EQ(tree["role"], "AXWindow");
    EXPECT_EQ(countNodes(tree), elements);
  }
}

TEST(MeetingWindowTree, IsTheSameForTheSameSizeAndAPrefixOfALargerOne) {
  EXPECT_EQ(meetingWindowTree(kWindowElements), meetingWindowTree(kWindowElements));
  // The smaller window keeps the first nodes in pre-order, so the browser controls
  // come first in both.
  EXPECT_EQ(meetingWindowTree(500)["children"][0],
            meetingWindowTree(kWindowElements)["children"][0]);
}

TEST(MeetingDesktop, SnapshotReadsTheWholeWindowWithItsTiles) {
  TestDirectory directory;
  ASSERT_FALSE(directory.path().empty());
  ASSERT_TRUE(writeMeetingDesktop(directory.path(), kWindowElements));
  SystemClock clock;
  simdesk::SimDesktop desktop(directory.path(), clock);
  ASSERT_EQ(desktop.lastLoadError(), "");

  std::vector<RunningApplication> running = desktop.runningApplications();
  ASSERT_EQ(running.size(), 1u);
  EXPECT_EQ(running[0].bundleIdentifier, kChromeBundleIdentifier);

  std::vector<AXElement> windows = AX::windows(AX::application(desktop, kChromePid));
  ASSERT_EQ(windows.size(), 1u);
  AXBudget budget = AXBudget::window(clock.now() + 10, clock);
  std::optional<AXNode> root = AX::snapshot(windows[0], budget, 0, AX::never);
  ASSERT_TRUE(root.has_value());
  EXPECT_FALSE(budget.truncated);
  EXPECT_EQ(nodeCount(*root), kWindowElements);

  std::vector<const AXNode*> tiles =
      root->outermost([](const AXNode& node) { return node.hasClass(kTileClass); });
  ASSERT_EQ(tiles.size(), 49u);
  // Names arrive collapsed, whatever spacing the page used.
  EXPECT_EQ(tiles[0]->firstStaticText(), "Alice Smith");
  EXPECT_EQ(tiles[1]->firstStaticText(), "Bob Okafor");
}

}  // namespace
}  // namespace mervanto::bench
