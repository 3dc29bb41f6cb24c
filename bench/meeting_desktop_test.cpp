// Tests of the benchmark desktop generator: exact sizes, determinism, and that the
// monitor's real readers read each generated window whole, as the expected meeting.
#include "bench/meeting_desktop.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Parleyscope/meet_reader.h"
#include "Parleyscope/meeting_window_reader.h"
#include "Parleyscope/teams_reader.h"
#include "Parleyscope/zoom_reader.h"
#include "platform/clock.h"
#include "platform/simdesk/sim_desktop.h"
#include "test-support/test_directory.h"

namespace mervanto::bench {
namespace {

using Names = std::vector<std::string>;

constexpr MeetingWindow kKinds[] = {MeetingWindow::meet, MeetingWindow::teams, MeetingWindow::zoom};

int nodeCount(const AXNode& node) {
  int count = 1;
  for (const AXNode& child : node.children)
    count += nodeCount(child);
  return count;
}

TEST(MeetingWindowTree, HasExactlyTheRequestedNumberOfNodes) {
  // One node, the app's controls cut short, the tiles cut mid-way, the full size.
  for (MeetingWindow kind : kKinds) {
    for (int elements : {1, 2, 9, 1000, kWindowElements}) {
      SCOPED_TRACE(testing::Message() << static_cast<int>(kind) << " " << elements);
      nlohmann::ordered_json tree = meetingWindowTree(kind, elements);
      EXPECT_EQ(tree["role"], "AXWindow");
      EXPECT_EQ(countNodes(tree), elements);
    }
  }
}

TEST(MeetingWindowTree, IsTheSameForTheSameSizeAndAPrefixOfALargerOne) {
  for (MeetingWindow kind : kKinds) {
    SCOPED_TRACE(static_cast<int>(kind));
    EXPECT_EQ(meetingWindowTree(kind, kWindowElements), meetingWindowTree(kind, kWindowElements));
    // The smaller window keeps the first nodes in pre-order, so the controls at the
    // top of the window come first in both.
    EXPECT_EQ(meetingWindowTree(kind, 500)["children"][0],
              meetingWindowTree(kind, kWindowElements)["children"][0]);
  }
}

TEST(MeetingWindowTree, AppsHaveTheirOwnTrees) {
  EXPECT_NE(meetingWindowTree(MeetingWindow::meet, 100),
            meetingWindowTree(MeetingWindow::teams, 100));
  EXPECT_NE(meetingWindowTree(MeetingWindow::teams, 100),
            meetingWindowTree(MeetingWindow::zoom, 100));
}

// A desktop written to files and opened as the monitor opens it, read by the
// monitor's window reader with the real readers.
class GeneratedDesktop : public testing::Test {
 protected:
  void open(const simdesk::DesktopDescription& description) {
    ASSERT_FALSE(directory_.path().empty());
    ASSERT_TRUE(writeDesktop(directory_.path(), description));
    desktop_.emplace(directory_.path(), clock_);
    ASSERT_EQ(desktop_->lastLoadError(), "");
    reader_.emplace(MonitorServices{*desktop_, *desktop_, *desktop_, clock_},
                    MeetingReaders{&meet_, &teams_, &zoom_});
  }

  TestDirectory directory_;
  SystemClock clock_;
  std::optional<simdesk::SimDesktop> desktop_;
  MeetReader meet_;
  TeamsReader teams_;
  ZoomReader zoom_;
  std::optional<MeetingWindowReader> reader_;
};

TEST_F(GeneratedDesktop, EveryWindowIsSnapshottedWhole) {
  ASSERT_NO_FATAL_FAILURE(open(threeAppDesktop(kWindowElements)));
  const MeetingAppSet apps{MeetingApp::meet, MeetingApp::teams, MeetingApp::zoom};
  std::map<MeetingApp, AppWindows> windows =
      reader_->collectWindows(apps, clock_.now() + MeetingWindowReader::kPollTimeLimit);
  for (MeetingApp app : kAllMeetingApps) {
    SCOPED_TRACE(rawValue(app));
    const AppWindows& appWindows = windows[app];
    ASSERT_EQ(appWindows.windows.size(), 1u);
    EXPECT_FALSE(appWindows.truncated);
    const WindowSnapshot& window = appWindows.windows.front();
    EXPECT_TRUE(window.visible);
    EXPECT_FALSE(window.truncated);
    EXPECT_EQ(nodeCount(window.root), kWindowElements);
  }
  // Zoom's tiles are sized, where the reader looks for the stage by area.
  const AXNode& zoomRoot = windows[MeetingApp::zoom].windows.front().root;
  const AXNode* tile = zoomRoot.first([](const AXNode& node) {
    return node.role == "AXTabGroup" && node.text().find("Computer audio") != std::string::npos;
  });
  ASSERT_NE(tile, nullptr);
  ASSERT_TRUE(tile->size.has_value());
  EXPECT_GT(tile->size->width * tile->size->height, 0);
}

struct ExpectedReading {
  const char* app;
  Names speakers;
  // The first remote names, in tile order.
  Names firstRemotes;
};

TEST_F(GeneratedDesktop, RealReadersReadTheExpectedMeetings) {
  ASSERT_NO_FATAL_FAILURE(open(threeAppDesktop(kWindowElements)));
  // Names show what each app does to them: the Meet tiles' stray spaces and line
  // breaks collapse, Teams badges go and a description-only tile gives
  // "Surname, Given names", Zoom role words go and pronouns stay.
  const ExpectedReading expected[] = {
      {"meet",
       {"Hana Larsen"},
       {"Bob Okafor", "Chen García", "Dmitri Tanaka", "Elif Nguyen", "Fatima O'Brien"}},
      {"teams",
       {"Chen García"},
       {"Bob Okafor", "Chen García", "Dmitri Tanaka", "Elif Nguyen", "O'Brien, Fatima"}},
      {"zoom",
       {"Elif Nguyen"},
       {"Bob Okafor", "Chen García", "Dmitri Tanaka", "Elif Nguyen", "Fatima O'Brien (she/her)"}},
  };
  std::vector<MeetingReading> readings =
      reader_->readMeetings({MeetingApp::meet, MeetingApp::teams, MeetingApp::zoom});
  ASSERT_EQ(readings.size(), std::size(expected));
  for (size_t i = 0; i < readings.size(); ++i) {
    const MeetingReading& reading = readings[i];
    SCOPED_TRACE(expected[i].app);
    EXPECT_EQ(reading.app, expected[i].app);
    EXPECT_EQ(reading.participants, kGalleryTiles);
    EXPECT_EQ(reading.speakers, expected[i].speakers);
    ASSERT_EQ(reading.remotes.size(), static_cast<size_t>(kGalleryTiles - 1));
    EXPECT_EQ(Names(reading.remotes.begin(), reading.remotes.begin() + 5),
              expected[i].firstRemotes);
    EXPECT_TRUE(reading.selfSeen);
    EXPECT_FALSE(reading.selfSpeaking);
    EXPECT_FALSE(reading.blind);
    EXPECT_FALSE(reading.truncated);
    EXPECT_EQ(reading.unnamed, 0);
  }
  // The user's own tiles were recognised as such, not merely left out.
  EXPECT_EQ(meet_.selfNames(), (std::set<std::string>{"Alice Smith"}));
}

TEST_F(GeneratedDesktop, TheMeetDesktopHoldsChromeAlone) {
  ASSERT_NO_FATAL_FAILURE(open(meetingDesktop(kWindowElements)));
  std::vector<RunningApplication> running = desktop_->runningApplications();
  ASSERT_EQ(running.size(), 1u);
  EXPECT_EQ(running[0].bundleIdentifier, kChromeBundleIdentifier);
  std::vector<MeetingReading> readings =
      reader_->readMeetings({MeetingApp::meet, MeetingApp::teams, MeetingApp::zoom});
  ASSERT_EQ(readings.size(), 1u);
  EXPECT_EQ(readings[0].app, "meet");
  EXPECT_EQ(readings[0].participants, kGalleryTiles);
}

}  // namespace
}  // namespace mervanto::bench
