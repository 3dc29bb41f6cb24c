// Tests of one poll's window reading: which applications and windows are read, how
// the poll deadline cuts it short, and which reading is chosen per app.
#include "Parleyscope/meeting_window_reader.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "test-support/fake_accessibility.h"
#include "test-support/fake_clock.h"

namespace mervanto {
namespace {

using Attributes = FakeAccessibility::Attributes;

// A reader for tests: every outermost node of class "tile" is a participant named by
// its title, "speaking" marks a speaker; a window without tiles shows no meeting.
// It prunes "other-site" subtrees and asks for the size of tiles.
class TileReader : public MeetingReader {
 public:
  explicit TileReader(std::string app) : app_(std::move(app)) {}

  std::optional<MeetingReading> read(const AXNode& root) override {
    ++reads;
    threads.insert(std::this_thread::get_id());
    auto tiles = root.outermost([](const AXNode& n) { return n.hasClass("tile"); });
    if (tiles.empty()) return std::nullopt;
    MeetingReading reading;
    reading.app = app_;
    reading.participants = static_cast<int>(tiles.size());
    for (const AXNode* tile : tiles) {
      reading.remotes.push_back(tile->title);
      if (tile->hasClass("speaking")) reading.speakers.push_back(tile->title);
      if (tile->size) ++sizedTiles;
    }
    return reading;
  }
  bool prune(const AXNode& node) const override { return node.hasClass("other-site"); }
  bool sized(const AXNode& node) const override { return node.hasClass("tile"); }
  void learnFromWindows(const std::vector<const AXNode*>& roots) override {
    threads.insert(std::this_thread::get_id());
    learnedRoots = static_cast<int>(roots.size());
    learnedBeforeReading = reads == 0;
  }

  int reads = 0;
  int sizedTiles = 0;
  int learnedRoots = -1;
  bool learnedBeforeReading = false;
  // The threads read and learnFromWindows ran on.
  std::set<std::thread::id> threads;

 private:
  std::string app_;
};

// Records, for each application prepared, how many snapshot reads had been made.
class ReadCountingPreparer : public WebAccessibilityPreparer {
 public:
  explicit ReadCountingPreparer(const FakeAccessibility& desk) : desk_(desk) {}
  void prepare(const RunningApplication& application, MeetingApp) override {
    readsBefore[application.pid] = desk_.multipleReadCount();
  }
  std::map<int32_t, int> readsBefore;

 private:
  const FakeAccessibility& desk_;
};

class RecordingPreparer : public WebAccessibilityPreparer {
 public:
  void prepare(const RunningApplication& application, MeetingApp app) override {
    calls.emplace_back(application.pid, app);
  }
  std::vector<std::pair<int32_t, MeetingApp>> calls;
};

const MeetingAppSet kAll = {MeetingApp::meet, MeetingApp::teams, MeetingApp::zoom};

class MeetingWindowReaderTest : public ::testing::Test {
 protected:
  MeetingWindowReaderTest()
      : desk(clock), windowReader({desk, desk, desk, clock}, {&meet, &teams, &zoom}) {}

  AXElement app(int32_t pid, const std::string& bundleIdentifier) {
    return desk.addApplication(pid, bundleIdentifier);
  }

  // A window with `count` tiles named by `prefix` and a number; `speaking` tiles speak.
  AXElement meetingWindow(const AXElement& application, int count, const std::string& prefix,
                          bool minimized = false, std::optional<Rect> frame = std::nullopt,
                          int speaking = 0) {
    AXElement window = desk.addWindow(application, minimized, frame);
    for (int i = 1; i <= count; ++i) {
      AXList classes = {"tile"};
      if (i <= speaking) classes.push_back("speaking");
      desk.addChild(window, {{"AXTitle", prefix + std::to_string(i)},
                             {"AXDOMClassList", classes},
                             {"AXSize", Size{160, 90}}});
    }
    return window;
  }

  AXElement childOf(const AXElement& parent, size_t index) {
    return *desk.attribute(parent, "AXChildren")->list()->at(index).element();
  }

  AXElement otherSiteWindow(const AXElement& application, bool minimized = false) {
    AXElement window = desk.addWindow(application, minimized);
    desk.addChild(window, {{"AXRole", "AXWebArea"}, {"AXTitle", "News"}});
    return window;
  }

  std::vector<MeetingReading> read(const MeetingAppSet& apps = kAll) {
    return windowReader.readMeetings(apps);
  }

  std::map<MeetingApp, AppWindows> collect(const MeetingAppSet& apps = kAll) {
    return windowReader.collectWindows(apps, clock.now() + MeetingWindowReader::kPollTimeLimit);
  }

  FakeClock clock;
  FakeAccessibility desk;
  TileReader meet{"meet"};
  TileReader teams{"teams"};
  TileReader zoom{"zoom"};
  MeetingWindowReader windowReader;
};

std::vector<std::string> appsOf(const std::vector<MeetingReading>& readings) {
  std::vector<std::string> apps;
  for (const MeetingReading& r : readings)
    apps.push_back(r.app);
  return apps;
}

TEST_F(MeetingWindowReaderTest, EveryPollReadsTheWindowsAsTheyAreThen) {
  // A poll copies the windows into the storage of the previous poll's copies: what
  // changed in between must show, and nothing of the earlier copies may remain.
  AXElement chrome = app(1, "com.google.Chrome");
  AXElement big = meetingWindow(chrome, 6, "Ann", false, std::nullopt, 2);
  AXElement small = meetingWindow(chrome, 2, "Bob");
  AXElement teamsApp = app(2, "com.microsoft.teams2");
  AXElement teamsWindow = meetingWindow(teamsApp, 3, "Cy", false, std::nullopt, 1);
  ASSERT_EQ(read().size(), 2u);

  // The large window loses its tiles but one, renamed; the small one gains a tile
  // and a speaker; the Teams tiles stop being tiles.
  for (size_t i = 1; i < 6; ++i)
    desk.set(childOf(big, i), "AXDOMClassList", AXList{"gone"});
  desk.set(childOf(big, 0), "AXTitle", "Z");
  desk.set(childOf(small, 0), "AXDOMClassList", AXList{"tile", "speaking"});
  desk.addChild(small, {{"AXTitle", "Bob3"}, {"AXDOMClassList", AXList{"tile"}}});
  for (size_t i = 0; i < 3; ++i)
    desk.erase(childOf(teamsWindow, i), "AXDOMClassList");

  for (int poll = 0; poll < 2; ++poll) {
    MeetingWindowReader fresh({desk, desk, desk, clock}, {&meet, &teams, &zoom});
    std::vector<MeetingReading> expected = fresh.readMeetings(kAll);
    ASSERT_EQ(expected.size(), 1u);
    EXPECT_EQ(expected[0].remotes, (std::vector<std::string>{"Bob1", "Bob2", "Bob3"}));
    EXPECT_EQ(read(), expected) << "poll " << poll;
  }
}

TEST_F(MeetingWindowReaderTest, NothingRunningGivesNoReadings) {
  EXPECT_TRUE(read().empty());
  EXPECT_EQ(desk.windowListCallCount(), 0);
}

TEST_F(MeetingWindowReaderTest, OnlyMonitoredMeetingAppsAreRead) {
  meetingWindow(app(1, "com.apple.Safari"), 3, "s");
  meetingWindow(app(2, "com.microsoft.teams"), 3, "t");
  meetingWindow(desk.addApplication(3), 3, "no-bundle");
  meetingWindow(app(4, "us.zoom.xos"), 2, "z");
  EXPECT_TRUE(read({MeetingApp::meet, MeetingApp::teams}).empty());
  EXPECT_EQ(desk.multipleReadCount(), 0);
  EXPECT_EQ(appsOf(read()), (std::vector<std::string>{"zoom"}));
}

TEST_F(MeetingWindowReaderTest, ReadingsComeInTheOrderMeetTeamsZoom) {
  meetingWindow(app(1, "us.zoom.xos"), 2, "z");
  meetingWindow(app(2, "com.microsoft.teams2"), 3, "t");
  meetingWindow(app(3, "com.google.Chrome"), 4, "m");
  std::vector<MeetingReading> readings = read();
  EXPECT_EQ(appsOf(readings), (std::vector<std::string>{"meet", "teams", "zoom"}));
  EXPECT_EQ(readings[0].participants, 4);
  EXPECT_EQ(readings[1].participants, 3);
  EXPECT_EQ(readings[2].participants, 2);
}

TEST_F(MeetingWindowReaderTest, VisibleWindowReadingKeepsSpeakers) {
  meetingWindow(app(1, "com.google.Chrome"), 3, "p", false, std::nullopt, 1);
  std::vector<MeetingReading> readings = read();
  ASSERT_EQ(readings.size(), 1u);
  EXPECT_EQ(readings[0].speakers, (std::vector<std::string>{"p1"}));
  EXPECT_FALSE(readings[0].blind);
  EXPECT_FALSE(readings[0].truncated);
}

TEST_F(MeetingWindowReaderTest, InvisibleWindowsGiveBlindReadingsWithoutSpeakers) {
  struct Case {
    const char* name;
    bool hidden;
    bool minimized;
    std::optional<Rect> frame;
    std::vector<Rect> onScreen;
    bool blind;
  };
  const Rect frame{100, 100, 800, 600};
  const Case cases[] = {
      {"hidden application", true, false, frame, {}, true},
      {"minimized window", false, true, frame, {}, true},
      {"frame not among on-screen windows", false, false, frame, {Rect{0, 0, 50, 50}}, true},
      {"frame among on-screen windows", false, false, frame, {Rect{0, 0, 50, 50}, frame}, false},
      {"no frame", false, false, std::nullopt, {Rect{0, 0, 50, 50}}, false},
  };
  for (const Case& c : cases) {
    FakeAccessibility d(clock);
    TileReader r("meet");
    MeetingWindowReader wr({d, d, d, clock}, {&r, nullptr, nullptr});
    AXElement chrome = d.addApplication(5, "com.google.Chrome");
    d.runningApplicationFor(5).hidden = c.hidden;
    AXElement window = d.addWindow(chrome, c.minimized, c.frame);
    d.addChild(window, {{"AXTitle", "Ann"}, {"AXDOMClassList", AXList{"tile", "speaking"}}});
    for (const Rect& rect : c.onScreen)
      d.addWindowListEntry({5, std::nullopt, 0, rect});
    // Another process's window with the same frame says nothing about this one.
    d.addWindowListEntry({6, std::nullopt, 0, frame});

    std::vector<MeetingReading> readings = wr.readMeetings(kAll);
    ASSERT_EQ(readings.size(), 1u) << c.name;
    EXPECT_EQ(readings[0].blind, c.blind) << c.name;
    EXPECT_EQ(readings[0].speakers.empty(), c.blind) << c.name;
    EXPECT_EQ(readings[0].remotes, (std::vector<std::string>{"Ann"})) << c.name;
  }
}

TEST_F(MeetingWindowReaderTest, TerminatedApplicationIsSkipped) {
  RecordingPreparer preparer;
  windowReader.setWebAccessibility(&preparer);
  meetingWindow(app(1, "com.google.Chrome"), 3, "p");
  desk.runningApplicationFor(1).terminated = true;
  EXPECT_TRUE(read().empty());
  EXPECT_TRUE(preparer.calls.empty());
  EXPECT_EQ(desk.multipleReadCount(), 0);
}

TEST_F(MeetingWindowReaderTest, MinimizedMeetingAndVisibleOtherSiteGiveABlindReading) {
  AXElement chrome = app(1, "com.google.Chrome");
  otherSiteWindow(chrome);
  meetingWindow(chrome, 3, "p", true, std::nullopt, 2);
  std::vector<MeetingReading> readings = read();
  ASSERT_EQ(readings.size(), 1u);
  EXPECT_EQ(readings[0].participants, 3);
  EXPECT_TRUE(readings[0].blind);
  EXPECT_TRUE(readings[0].speakers.empty());
}

TEST_F(MeetingWindowReaderTest, LargestParticipantCountWinsAndTiesGoToTheFirstRead) {
  struct Case {
    const char* name;
    int first;
    int second;
    std::string expectedFirstRemote;
  };
  const Case cases[] = {
      {"3 then 5", 3, 5, "b1"},
      {"5 then 3", 5, 3, "a1"},
      {"4 and 4", 4, 4, "a1"},
  };
  for (const Case& c : cases) {
    FakeAccessibility d(clock);
    TileReader r("meet");
    MeetingWindowReader wr({d, d, d, clock}, {&r, nullptr, nullptr});
    AXElement chrome = d.addApplication(5, "com.google.Chrome");
    AXElement a = d.addWindow(chrome);
    for (int i = 1; i <= c.first; ++i) {
      d.addChild(a, {{"AXTitle", "a" + std::to_string(i)}, {"AXDOMClassList", AXList{"tile"}}});
    }
    AXElement b = d.addWindow(chrome);
    for (int i = 1; i <= c.second; ++i) {
      d.addChild(b, {{"AXTitle", "b" + std::to_string(i)}, {"AXDOMClassList", AXList{"tile"}}});
    }
    std::vector<MeetingReading> readings = wr.readMeetings(kAll);
    ASSERT_EQ(readings.size(), 1u) << c.name;
    EXPECT_EQ(readings[0].participants, std::max(c.first, c.second)) << c.name;
    EXPECT_EQ(readings[0].remotes.front(), c.expectedFirstRemote) << c.name;
  }
}

TEST_F(MeetingWindowReaderTest, VisibleWindowsAreReadFirstAndWinTies) {
  AXElement chrome = app(1, "com.google.Chrome");
  meetingWindow(chrome, 4, "hidden", true);
  meetingWindow(chrome, 4, "shown");
  auto windows = collect();
  ASSERT_EQ(windows[MeetingApp::meet].windows.size(), 2u);
  EXPECT_TRUE(windows[MeetingApp::meet].windows[0].visible);
  EXPECT_EQ(windows[MeetingApp::meet].windows[0].root.children[0].title, "shown1");
  EXPECT_FALSE(windows[MeetingApp::meet].windows[1].visible);

  std::vector<MeetingReading> readings = read();
  ASSERT_EQ(readings.size(), 1u);
  EXPECT_EQ(readings[0].remotes.front(), "shown1");
  EXPECT_FALSE(readings[0].blind);
}

TEST_F(MeetingWindowReaderTest, CompleteReadingIsPreferredOverALargerTruncatedOne) {
  AXElement chrome = app(1, "com.google.Chrome");
  AXElement big = meetingWindow(chrome, 7, "big");
  // One tile of the larger window does not answer in time: 6 tiles, truncated.
  desk.failMultipleReads(childOf(big, 3), kAXErrorCannotComplete);
  meetingWindow(chrome, 2, "small");
  std::vector<MeetingReading> readings = read();
  ASSERT_EQ(readings.size(), 1u);
  EXPECT_EQ(readings[0].participants, 2);
  EXPECT_FALSE(readings[0].truncated);
}

TEST_F(MeetingWindowReaderTest, OnlyTruncatedReadingsStillGiveTheLargest) {
  AXElement chrome = app(1, "com.google.Chrome");
  AXElement big = meetingWindow(chrome, 7, "big");
  desk.failMultipleReads(childOf(big, 3), kAXErrorCannotComplete);
  std::vector<MeetingReading> readings = read();
  ASSERT_EQ(readings.size(), 1u);
  EXPECT_EQ(readings[0].participants, 6);
  EXPECT_TRUE(readings[0].truncated);
}

TEST_F(MeetingWindowReaderTest, DeadlineWhileReadingWindowStatesLeavesNoWindows) {
  AXElement chrome = app(1, "com.google.Chrome");
  AXElement first = meetingWindow(chrome, 3, "a");
  meetingWindow(chrome, 3, "b");
  // Reading the first window's state takes the whole poll.
  desk.setDelay(first, MeetingWindowReader::kPollTimeLimit);
  auto windows = collect();
  EXPECT_TRUE(windows[MeetingApp::meet].windows.empty());
  EXPECT_TRUE(windows[MeetingApp::meet].truncated);
  EXPECT_EQ(desk.multipleReadCount(), 1) << "no window is snapshotted";

  EXPECT_TRUE(read().empty());
}

TEST_F(MeetingWindowReaderTest, WindowStatesThatFitThePollAreRead) {
  AXElement chrome = app(1, "com.google.Chrome");
  AXElement window = meetingWindow(chrome, 3, "a");
  desk.setDelay(window, 0.99 * MeetingWindowReader::kPollTimeLimit);
  auto windows = collect();
  ASSERT_EQ(windows[MeetingApp::meet].windows.size(), 1u);
  EXPECT_FALSE(windows[MeetingApp::meet].truncated);
}

TEST_F(MeetingWindowReaderTest, DeadlineBeforeASnapshotMarksTheAppOnlyForVisibleWindows) {
  for (bool secondVisible : {false, true}) {
    FakeAccessibility d(clock);
    TileReader r("meet");
    MeetingWindowReader wr({d, d, d, clock}, {&r, nullptr, nullptr});
    AXElement chrome = d.addApplication(5, "com.google.Chrome");
    AXElement first = d.addWindow(chrome);
    AXElement slowTile =
        d.addChild(first, {{"AXTitle", "Ann"}, {"AXDOMClassList", AXList{"tile"}}});
    AXElement second = d.addWindow(chrome, !secondVisible);
    d.addChild(second, {{"AXTitle", "Bob"}, {"AXDOMClassList", AXList{"tile"}}});
    // The first window's only tile uses up the rest of the poll.
    d.setDelay(slowTile, MeetingWindowReader::kPollTimeLimit);

    auto windows = wr.collectWindows(kAll, clock.now() + MeetingWindowReader::kPollTimeLimit);
    const AppWindows& meetWindows = windows[MeetingApp::meet];
    ASSERT_EQ(meetWindows.windows.size(), 1u);
    EXPECT_FALSE(meetWindows.windows[0].truncated) << "the first window was read whole";
    EXPECT_EQ(meetWindows.truncated, secondVisible);
  }
}

TEST_F(MeetingWindowReaderTest, ReadingFromAVisibleWindowCarriesTheAppTruncation) {
  struct Case {
    const char* name;
    AXError failure;
    bool failingVisible;
    bool truncated;
  };
  const Case cases[] = {
      {"visible window cannot complete", kAXErrorCannotComplete, true, true},
      {"visible window other failure", kAXErrorFailure, true, false},
      {"invisible window cannot complete", kAXErrorCannotComplete, false, false},
  };
  for (const Case& c : cases) {
    FakeAccessibility d(clock);
    TileReader r("meet");
    MeetingWindowReader wr({d, d, d, clock}, {&r, nullptr, nullptr});
    AXElement chrome = d.addApplication(5, "com.google.Chrome");
    AXElement good = d.addWindow(chrome);
    d.addChild(good, {{"AXTitle", "Ann"}, {"AXDOMClassList", AXList{"tile"}}});
    AXElement failing = d.addWindow(chrome, !c.failingVisible);
    // The failing window's state is readable; only its snapshot fails.
    d.failMultipleReads(failing, c.failure, "AXChildren");
    std::vector<MeetingReading> readings = wr.readMeetings(kAll);
    ASSERT_EQ(readings.size(), 1u) << c.name;
    EXPECT_EQ(readings[0].remotes, (std::vector<std::string>{"Ann"})) << c.name;
    EXPECT_EQ(readings[0].truncated, c.truncated) << c.name;
  }
}

TEST_F(MeetingWindowReaderTest, SeveralApplicationsOfOneAppShareItsWindows) {
  meetingWindow(app(1, "com.google.Chrome"), 3, "chrome");
  meetingWindow(app(2, "us.zoom.xos"), 1, "zoom");
  meetingWindow(app(3, "com.microsoft.edgemac"), 5, "edge");
  auto windows = collect();
  ASSERT_EQ(windows[MeetingApp::meet].windows.size(), 2u);
  EXPECT_EQ(windows[MeetingApp::meet].windows[0].root.children.size(), 3u);
  EXPECT_EQ(windows[MeetingApp::meet].windows[1].root.children.size(), 5u);

  std::vector<MeetingReading> readings = read();
  ASSERT_EQ(appsOf(readings), (std::vector<std::string>{"meet", "zoom"}));
  EXPECT_EQ(readings[0].participants, 5);
}

TEST_F(MeetingWindowReaderTest, WindowListIsFetchedOncePerPollAndOnlyWhenNeeded) {
  AXElement chrome = app(1, "com.google.Chrome");
  meetingWindow(chrome, 2, "a");
  meetingWindow(chrome, 2, "b");
  meetingWindow(app(2, "us.zoom.xos"), 2, "z");
  read();
  EXPECT_EQ(desk.windowListCallCount(), 1);
  EXPECT_EQ(desk.lastWindowListOptions(), 17u);
  read();
  EXPECT_EQ(desk.windowListCallCount(), 2) << "the cache lives for one poll only";
}

TEST_F(MeetingWindowReaderTest, WindowListIsNotFetchedWhenEveryWindowIsHiddenOrMinimized) {
  meetingWindow(app(1, "com.google.Chrome"), 2, "a", true);
  meetingWindow(app(2, "us.zoom.xos"), 2, "z");
  desk.runningApplicationFor(2).hidden = true;
  std::vector<MeetingReading> readings = read();
  EXPECT_EQ(readings.size(), 2u);
  EXPECT_EQ(desk.windowListCallCount(), 0);
}

TEST_F(MeetingWindowReaderTest, EachAppUsesItsReadersPredicates) {
  for (const std::string bundle : {"com.google.Chrome", "com.microsoft.teams2", "us.zoom.xos"}) {
    FakeAccessibility d(clock);
    TileReader m("meet"), t("teams"), z("zoom");
    MeetingWindowReader wr({d, d, d, clock}, {&m, &t, &z});
    AXElement window = d.addWindow(d.addApplication(5, bundle));
    d.addChild(window,
               {{"AXTitle", "Ann"}, {"AXDOMClassList", AXList{"tile"}}, {"AXSize", Size{160, 90}}});
    AXElement site = d.addChild(window, {{"AXDOMClassList", AXList{"other-site"}}});
    d.addChild(site, {{"AXTitle", "Elsewhere"}, {"AXDOMClassList", AXList{"tile"}}});

    std::vector<MeetingReading> readings = wr.readMeetings(kAll);
    ASSERT_EQ(readings.size(), 1u) << bundle;
    bool isMeet = bundle == "com.google.Chrome";
    bool isZoom = bundle == "us.zoom.xos";
    // Only the meet reader prunes other sites; only the zoom reader asks for sizes.
    EXPECT_EQ(readings[0].participants, isMeet ? 1 : 2) << bundle;
    EXPECT_EQ(m.sizedTiles + t.sizedTiles + z.sizedTiles, isZoom ? 1 : 0) << bundle;
  }
}

TEST_F(MeetingWindowReaderTest, ZoomReaderLearnsFromAllZoomWindowsBeforeReading) {
  AXElement zoomApp = app(1, "us.zoom.xos");
  meetingWindow(zoomApp, 2, "z");
  desk.addWindow(zoomApp);
  meetingWindow(app(2, "com.google.Chrome"), 2, "m");
  read();
  EXPECT_EQ(zoom.learnedRoots, 2);
  EXPECT_TRUE(zoom.learnedBeforeReading);
  EXPECT_EQ(meet.learnedRoots, -1);

  TileReader lonely("zoom");
  MeetingWindowReader onlyMeet({desk, desk, desk, clock}, {&meet, nullptr, &lonely});
  onlyMeet.readMeetings({MeetingApp::meet});
  EXPECT_EQ(lonely.learnedRoots, -1) << "no zoom entry, nothing to learn from";
}

TEST_F(MeetingWindowReaderTest, ResolverRunsBeforeTheBlindRule) {
  std::vector<MeetingReading> seen;
  windowReader.setResolver([&](const MeetingReading& reading) {
    seen.push_back(reading);
    MeetingReading resolved = reading;
    resolved.speakers.push_back("resolved");
    return resolved;
  });
  meetingWindow(app(1, "com.google.Chrome"), 2, "m", false, std::nullopt, 1);
  meetingWindow(app(2, "us.zoom.xos"), 2, "z", true, std::nullopt, 1);
  std::vector<MeetingReading> readings = read();
  ASSERT_EQ(readings.size(), 2u);
  EXPECT_EQ(readings[0].speakers, (std::vector<std::string>{"m1", "resolved"}));
  EXPECT_TRUE(readings[1].speakers.empty());
  EXPECT_TRUE(readings[1].blind);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].speakers, (std::vector<std::string>{"z1"}));
  EXPECT_FALSE(seen[1].blind) << "the resolver sees the reading before it is blinded";
}

TEST_F(MeetingWindowReaderTest, WebAccessibilityIsPreparedForMeetAndTeamsOnly) {
  RecordingPreparer preparer;
  windowReader.setWebAccessibility(&preparer);
  app(1, "com.google.Chrome");
  app(2, "us.zoom.xos");
  app(3, "com.microsoft.teams2");
  app(4, "com.apple.Safari");
  read();
  EXPECT_EQ(preparer.calls, (std::vector<std::pair<int32_t, MeetingApp>>{{1, MeetingApp::meet},
                                                                         {3, MeetingApp::teams}}));
  preparer.calls.clear();
  read({MeetingApp::zoom, MeetingApp::teams});
  EXPECT_EQ(preparer.calls, (std::vector<std::pair<int32_t, MeetingApp>>{{3, MeetingApp::teams}}));
}

TEST_F(MeetingWindowReaderTest, AppWithoutAReaderGivesNoReading) {
  MeetingWindowReader noTeams({desk, desk, desk, clock}, {&meet, nullptr, &zoom});
  AXElement window = desk.addWindow(app(1, "com.microsoft.teams2"));
  desk.addChild(window, {{"AXTitle", "Ann"}, {"AXDOMClassList", AXList{"tile"}}});
  AXElement site = desk.addChild(window, {{"AXDOMClassList", AXList{"other-site"}}});
  desk.addChild(site, {{"AXTitle", "Bob"}});
  EXPECT_TRUE(noTeams.readMeetings(kAll).empty());
  auto windows = noTeams.collectWindows(kAll, clock.now() + 1.0);
  ASSERT_EQ(windows[MeetingApp::teams].windows.size(), 1u);
  EXPECT_EQ(windows[MeetingApp::teams].windows[0].root.children[1].children.size(), 1u)
      << "nothing is pruned without a reader";
}

TEST_F(MeetingWindowReaderTest, AppWithoutWindowsOrMeetingGivesNoReading) {
  app(1, "com.google.Chrome");
  otherSiteWindow(app(2, "com.microsoft.teams2"));
  EXPECT_TRUE(read().empty());
}

TEST_F(MeetingWindowReaderTest, EveryApplicationIsPreparedBeforeAnyIsRead) {
  ReadCountingPreparer preparer(desk);
  windowReader.setWebAccessibility(&preparer);
  meetingWindow(app(1, "com.google.Chrome"), 2, "a");
  meetingWindow(app(2, "com.microsoft.teams2"), 2, "t");
  meetingWindow(app(3, "com.microsoft.edgemac"), 2, "e");
  ASSERT_EQ(read().size(), 2u);
  EXPECT_EQ(preparer.readsBefore, (std::map<int32_t, int>{{1, 0}, {2, 0}, {3, 0}}));
}

TEST_F(MeetingWindowReaderTest, ReadersAndTheResolverRunOnThePollsThread) {
  // The applications are read by the workers; what keeps state across polls is not.
  std::set<std::thread::id> resolverThreads;
  windowReader.setResolver([&](const MeetingReading& reading) {
    resolverThreads.insert(std::this_thread::get_id());
    return reading;
  });
  meetingWindow(app(1, "com.google.Chrome"), 2, "m");
  meetingWindow(app(2, "com.microsoft.teams2"), 2, "t");
  meetingWindow(app(3, "us.zoom.xos"), 2, "z");
  ASSERT_EQ(read().size(), 3u);
  const std::set<std::thread::id> thisThread = {std::this_thread::get_id()};
  EXPECT_EQ(meet.threads, thisThread);
  EXPECT_EQ(teams.threads, thisThread);
  EXPECT_EQ(zoom.threads, thisThread);
  EXPECT_EQ(resolverThreads, thisThread);
}

}  // namespace
}  // namespace mervanto
