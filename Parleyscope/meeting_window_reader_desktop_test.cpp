// Tests of the window reader on simulated desktops, wired as the monitor process
// wires it: a pool of one worker, which reads the applications one after another,
// and a pool of three read every desktop alike; and with a cost per call, an
// application that is slow or stops answering holds up no other one.
#include "Parleyscope/meeting_window_reader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Parleyscope/meet_reader.h"
#include "Parleyscope/speaker_resolver.h"
#include "Parleyscope/teams_reader.h"
#include "Parleyscope/web_accessibility.h"
#include "Parleyscope/zoom_reader.h"
#include "bench/meeting_desktop.h"
#include "platform/clock.h"
#include "platform/simdesk/desktop_file.h"
#include "platform/simdesk/sim_desktop.h"
#include "test-support/reading_printer.h"
#include "test-support/test_directory.h"

namespace mervanto {
namespace {

using Tree = nlohmann::ordered_json;
using simdesk::DesktopDescription;
using simdesk::SimApplication;
using simdesk::SimWindow;

const MeetingAppSet kAll = {MeetingApp::meet, MeetingApp::teams, MeetingApp::zoom};
// What the monitor process sets: a target that does not answer costs this much.
constexpr double kMessagingTimeout = 0.25;

std::string demoDirectory() {
  return std::string(MERVANTO_SOURCE_DIR) + "/demo";
}

Tree demoTree(const std::string& name) {
  std::ifstream in(demoDirectory() + "/trees/" + name + ".json");
  return Tree::parse(in);
}

// The demo desktop with its windows' trees inline, so that it can be written anywhere.
DesktopDescription demoDesktop() {
  std::string error;
  std::optional<DesktopDescription> desktop = simdesk::loadDesktop(demoDirectory(), &error);
  if (!desktop) throw std::runtime_error("the demo desktop does not load: " + error);
  for (SimApplication& application : desktop->applications) {
    for (SimWindow& window : application.windows) {
      if (!window.treeFile) continue;
      std::ifstream in(demoDirectory() + "/" + *window.treeFile);
      window.tree = Tree::parse(in);
      window.treeFile.reset();
    }
  }
  return *desktop;
}

SimWindow window(Tree tree, int place, bool minimized = false) {
  SimWindow w;
  w.tree = std::move(tree);
  w.frame = Rect{100.0 * place, 40.0 * place, 900, 600};
  w.minimized = minimized;
  return w;
}

SimApplication application(int32_t pid, const std::string& bundleIdentifier,
                           std::vector<SimWindow> windows) {
  SimApplication a;
  a.pid = pid;
  a.bundleIdentifier = bundleIdentifier;
  a.launchTime = 1765870000 + pid;
  a.windows = std::move(windows);
  return a;
}

// Every tree of the demo on one desktop, in the situations the reader tells apart:
// Zoom listed first with three meeting windows; two browsers showing Meet, one of
// them hidden, with a minimized call and a page of another site; Teams with an
// off-screen and a minimized window; a browser that is no meeting app and a
// terminated one.
DesktopDescription everyDemoTree() {
  DesktopDescription desktop;
  desktop.applications.push_back(
      application(701, "us.zoom.xos",
                  {window(demoTree("zoom-self"), 1), window(demoTree("zoom-eve"), 2),
                   window(demoTree("zoom-frank-stage"), 3)}));
  SimApplication chrome =
      application(501, "com.google.Chrome",
                  {window(demoTree("meet-alice"), 4), window(demoTree("news"), 5),
                   window(demoTree("meet-bob"), 6, true)});
  chrome.webContent.hiddenUntilSwitch = true;
  desktop.applications.push_back(chrome);
  SimApplication teams =
      application(601, "com.microsoft.teams2",
                  {window(demoTree("teams-diego"), 7), window(demoTree("teams-petra"), 8),
                   window(demoTree("teams-self"), 9, true)});
  teams.windows[1].onScreen = false;
  teams.webContent.hiddenUntilSwitch = true;
  desktop.applications.push_back(teams);
  SimApplication edge =
      application(502, "com.microsoft.edgemac",
                  {window(demoTree("meet-self"), 10), window(demoTree("meet-quiet"), 11)});
  edge.hidden = true;
  desktop.applications.push_back(edge);
  desktop.applications.push_back(
      application(801, "com.apple.Safari", {window(demoTree("meet-alice"), 12)}));
  SimApplication gone =
      application(503, "com.google.Chrome.beta", {window(demoTree("meet-bob"), 13)});
  gone.terminated = true;
  desktop.applications.push_back(gone);
  return desktop;
}

// The benchmark's three apps and a second browser in the same call: two
// applications of one app, read at the same time through the same reader.
DesktopDescription threeAppsAndASecondBrowser(int elements) {
  DesktopDescription desktop = bench::threeAppDesktop(elements);
  SimApplication edge = desktop.applications.front();
  edge.pid = 4150;
  edge.bundleIdentifier = "com.microsoft.edgemac";
  edge.windows.front().frame = Rect{40, 60, 1280, 800};
  desktop.applications.push_back(edge);
  return desktop;
}

// The monitor's poll as the process wires it, on a desktop written to a directory of
// its own (preparing web content writes to it).
class PollingMonitor {
 public:
  PollingMonitor(
      const DesktopDescription& description, const Clock& clock, size_t workers,
      std::chrono::steady_clock::duration helpAfter = MeetingWindowReader::kReadHelpAfter) {
    if (directory_.path().empty() || !bench::writeDesktop(directory_.path(), description)) {
      throw std::runtime_error("cannot write the desktop");
    }
    desktop_ = std::make_unique<simdesk::SimDesktop>(directory_.path(), clock);
    if (!desktop_->lastLoadError().empty()) throw std::runtime_error(desktop_->lastLoadError());
    desktop_->setMessagingTimeout(kMessagingTimeout);
    webAccessibility_ = std::make_unique<WebAccessibility>(*desktop_, *desktop_, std::nullopt);
    reader_ = std::make_unique<MeetingWindowReader>(
        MonitorServices{*desktop_, *desktop_, *desktop_, clock},
        MeetingReaders{&meet_, &teams_, &zoom_}, workers, helpAfter);
    reader_->setResolver([this](const MeetingReading& r) { return resolver_.resolve(r); });
    reader_->setWebAccessibility(webAccessibility_.get());
  }

  MeetingWindowReader& reader() { return *reader_; }

 private:
  TestDirectory directory_;
  std::unique_ptr<simdesk::SimDesktop> desktop_;
  std::unique_ptr<WebAccessibility> webAccessibility_;
  MeetReader meet_;
  TeamsReader teams_;
  ZoomReader zoom_;
  SpeakerResolver resolver_;
  std::unique_ptr<MeetingWindowReader> reader_;
};

struct DesktopCase {
  const char* name;
  std::function<DesktopDescription()> desktop;
  // How many apps give a reading: a desktop that reads as nothing proves nothing.
  size_t readings;
};

// The benchmark's windows at a size whose poll stays far inside the poll's second
// even in the sanitizer build on a busy machine (2,500 elements took up to a quarter
// of it there).
constexpr int kBenchmarkElements = 500;

const DesktopCase kDesktops[] = {
    {"demo desktop", demoDesktop, 3},
    {"every demo tree", everyDemoTree, 3},
    {"benchmark Chrome window", [] { return bench::meetingDesktop(kBenchmarkElements); }, 1},
    {"benchmark three apps", [] { return bench::threeAppDesktop(kBenchmarkElements); }, 3},
    {"benchmark three apps and a second browser",
     [] { return threeAppsAndASecondBrowser(kBenchmarkElements); }, 3},
};

void expectSameWindows(const std::map<MeetingApp, AppWindows>& oneByOne,
                       const std::map<MeetingApp, AppWindows>& together) {
  ASSERT_EQ(oneByOne.size(), together.size());
  for (const auto& [app, expected] : oneByOne) {
    SCOPED_TRACE(rawValue(app));
    ASSERT_TRUE(together.contains(app));
    const AppWindows& actual = together.at(app);
    EXPECT_EQ(actual.truncated, expected.truncated);
    ASSERT_EQ(actual.windows.size(), expected.windows.size());
    for (size_t i = 0; i < expected.windows.size(); ++i) {
      EXPECT_EQ(actual.windows[i].pid, expected.windows[i].pid) << "window " << i;
      EXPECT_EQ(actual.windows[i].visible, expected.windows[i].visible) << "window " << i;
      EXPECT_EQ(actual.windows[i].truncated, expected.windows[i].truncated) << "window " << i;
      EXPECT_TRUE(actual.windows[i].root == expected.windows[i].root) << "window " << i;
    }
  }
}

TEST(MeetingWindowReaderOnDesktops, ThreeWorkersReadEveryDesktopAsOneWorkerDoes) {
  // Calls cost nothing, so the time limit never cuts a poll short: any difference is
  // the workers'. Several polls, so that trees are also built in a previous poll's.
  // The workers join at once: these polls end well within the usual grace period.
  constexpr int kPolls = 3;
  SystemClock clock;
  for (const DesktopCase& c : kDesktops) {
    SCOPED_TRACE(c.name);
    PollingMonitor oneByOne(c.desktop(), clock, 1);
    PollingMonitor together(c.desktop(), clock, 3, std::chrono::seconds(0));
    for (int poll = 0; poll < kPolls; ++poll) {
      std::vector<MeetingReading> expected = oneByOne.reader().readMeetings(kAll);
      ASSERT_EQ(expected.size(), c.readings) << "poll " << poll;
      for (const MeetingReading& reading : expected) {
        ASSERT_FALSE(reading.truncated) << reading.app << ": the machine is too busy to compare";
      }
      for (const MeetingReading& reading : expected)
        ASSERT_FALSE(reading.truncated) << reading.app << ": the machine is too busy to compare";
      EXPECT_EQ(together.reader().readMeetings(kAll), expected) << "poll " << poll;
    }
    double deadline = clock.now() + 3600;
    expectSameWindows(oneByOne.reader().collectWindows(kAll, deadline),
                      together.reader().collectWindows(kAll, deadline));
  }
}

// ---- With a cost per call ---------------------------------------------------------

// Meet and Teams from the demo, at a millisecond per call: read whole in well under
// the poll's second, whatever the load. `first` is listed before them, so that read
// one after another it would take their time.
DesktopDescription costlyDesktop(SimApplication first) {
  DesktopDescription desktop;
  desktop.accessibilityCallCost = 0.001;
  desktop.applications.push_back(std::move(first));
  desktop.applications.push_back(
      application(501, "com.google.Chrome", {window(demoTree("meet-alice"), 1)}));
  desktop.applications.push_back(
      application(601, "com.microsoft.teams2", {window(demoTree("teams-diego"), 2)}));
  return desktop;
}

// The same desktop with free calls and without its slow application: what Meet and
// Teams read when nothing holds them up.
std::vector<MeetingReading> wholeReadings(DesktopDescription desktop) {
  desktop.accessibilityCallCost = 0;
  desktop.applications.erase(desktop.applications.begin());
  SystemClock clock;
  PollingMonitor monitor(desktop, clock, 1);
  return monitor.reader().readMeetings(kAll);
}

std::optional<MeetingReading> readingOf(const std::vector<MeetingReading>& readings,
                                        const std::string& app) {
  for (const MeetingReading& reading : readings) {
    if (reading.app == app) return reading;
  }
  return std::nullopt;
}

void expectMeetAndTeamsWhole(const std::vector<MeetingReading>& readings,
                             const std::vector<MeetingReading>& whole) {
  ASSERT_EQ(whole.size(), 2u);
  for (const MeetingReading& expected : whole) {
    SCOPED_TRACE(expected.app);
    EXPECT_FALSE(expected.truncated);
    EXPECT_EQ(readingOf(readings, expected.app), expected);
  }
}

TEST(MeetingWindowReaderOnDesktops, AnAppThatStopsAnsweringLeavesTheOthersWhole) {
  // Zoom answers nothing: each of its six windows' state takes the messaging timeout
  // and fails with -25204, more than the poll's second in all.
  std::vector<SimWindow> hung;
  for (int i = 0; i < 6; ++i)
    hung.push_back(window(Tree{{"role", "AXWindow"}, {"fault", {{"delay", 5}}}}, 10 + i));
  DesktopDescription desktop = costlyDesktop(application(701, "us.zoom.xos", hung));
  SystemClock clock;
  PollingMonitor monitor(desktop, clock, MeetingWindowReader::kReadWorkers);

  std::vector<MeetingReading> readings = monitor.reader().readMeetings(kAll);
  expectMeetAndTeamsWhole(readings, wholeReadings(desktop));
  EXPECT_FALSE(readingOf(readings, "zoom")) << "no Zoom window was read";
}

TEST(MeetingWindowReaderOnDesktops, ADeadlineWhileOneAppIsReadMarksOnlyThatApp) {
  // Each Zoom call takes 0.15 s: a window of eight elements needs far more than its
  // 0.6 s, the three windows more than the poll's second.
  SimApplication zoom =
      application(701, "us.zoom.xos",
                  {window(demoTree("zoom-eve"), 10), window(demoTree("zoom-frank-stage"), 11),
                   window(demoTree("zoom-self"), 12)});
  zoom.accessibilityCallCost = 0.15;
  DesktopDescription desktop = costlyDesktop(zoom);
  std::vector<MeetingReading> whole = wholeReadings(desktop);
  SystemClock clock;
  PollingMonitor monitor(desktop, clock, MeetingWindowReader::kReadWorkers);

  std::map<MeetingApp, AppWindows> windows =
      monitor.reader().collectWindows(kAll, clock.now() + MeetingWindowReader::kPollTimeLimit);
  for (MeetingApp app : {MeetingApp::meet, MeetingApp::teams}) {
    SCOPED_TRACE(rawValue(app));
    EXPECT_FALSE(windows[app].truncated);
    ASSERT_EQ(windows[app].windows.size(), 1u);
    EXPECT_FALSE(windows[app].windows[0].truncated);
  }
  const AppWindows& zoomWindows = windows[MeetingApp::zoom];
  bool zoomCut = zoomWindows.truncated;
  for (const WindowSnapshot& snapshot : zoomWindows.windows)
    zoomCut = zoomCut || snapshot.truncated;
  EXPECT_TRUE(zoomCut);

  std::vector<MeetingReading> readings = monitor.reader().readMeetings(kAll);
  expectMeetAndTeamsWhole(readings, whole);
  if (std::optional<MeetingReading> zoomReading = readingOf(readings, "zoom")) {
    EXPECT_TRUE(zoomReading->truncated);
  }
}

}  // namespace
}  // namespace mervanto
