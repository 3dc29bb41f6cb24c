// The monitor's snapshot and Meet reader on a real Chromium, through the Linux
// accessibility service: a private X desktop, its accessibility bus and one browser
// showing a small page with participant tiles. One browser start for the whole test.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Parleyscope/ax.h"
#include "Parleyscope/meet_reader.h"
#include "Parleyscope/meeting_app.h"
#include "platform/clock.h"
#include "platform/linux/atspi_accessibility.h"
#include "platform/linux/proc_workspace.h"
#include "platform/linux/x11_display.h"
#include "platform/linux/x11_window_server.h"
#include "test-support/browser_desktop_test.h"
#include "test-support/process_harness.h"
#include "test-support/scoped_environment.h"
#include "test-support/test_daemons.h"

namespace mervanto {
namespace {

constexpr double kStartWait = 30;

// Tiles as the Meet reader knows them; every element it looks at has a position,
// background or border, without which Chromium leaves it out of its tree. The
// speaking indicator moves between the two tiles every 600 ms.
constexpr char kPage[] = R"(<!doctype html>
<html><head><title>Tiles</title><style>
.tile { position: relative; width: 200px; height: 100px; margin: 4px; background: #ddd; }
.plate { position: absolute; bottom: 0; left: 0; border: 1px solid #555; }
.kssMZb { position: absolute; top: 0; right: 0; width: 10px; height: 10px; background: green; }
</style></head>
<body><div id="grid" class="grid main" style="position: relative">
<div class="tile dkjMxf" id="alice"><div class="plate zWGUib">Alice  Smith</div>
  <div class="kssMZb"></div></div>
<div class="tile dkjMxf aGWPv" id="me"><div class="plate zWGUib">Bob (You)</div></div>
</div>
<script>
let speaker = document.querySelector('.kssMZb');
setInterval(() => {
  let next = speaker.parentElement.id == 'alice' ? 'me' : 'alice';
  document.getElementById(next).appendChild(speaker);
}, 600);
</script></body></html>
)";

class LinuxBrowserReadingTest : public BrowserDesktopTest {
 protected:
  LinuxBrowserReadingTest() : BrowserDesktopTest(true) {}
  virtual const char* page() const { return kPage; }

  void SetUp() override {
    BrowserDesktopTest::SetUp();
    if (!ready()) return;
    std::string error;
    page_ = desktop_.root() + "/tiles.html";
    std::ofstream(page_) << page();
    ASSERT_TRUE(browser_->startBrowser("file://" + page_, &error)) << error;
    session_.emplace("DBUS_SESSION_BUS_ADDRESS",
                     desktop_.environment().at("DBUS_SESSION_BUS_ADDRESS").c_str());
    bus_.emplace("AT_SPI_BUS_ADDRESS", browser_->accessibilityBusAddress().c_str());
    display_.emplace("DISPLAY", desktop_.display().c_str());
  }

  // The first snapshot of the browser's window showing the page's tiles, read within
  // `seconds`; the window element it came from in *window.
  std::optional<AXNode> pageSnapshot(linuxdesk::AtspiAccessibility& accessibility, double seconds,
                                     const NodePredicate& sized, AXElement* window = nullptr) {
    SystemClock clock;
    double deadline = monotonicSeconds() + seconds;
    AXElement application = AX::application(accessibility, browser_->browserPid());
    while (monotonicSeconds() < deadline) {
      for (const AXElement& candidate : AX::windows(application)) {
        AXBudget budget(10000, clock.now() + 5, clock);
        std::optional<AXNode> root =
            AX::snapshot(candidate, budget, 0, MeetReader::prunesNode, sized);
        if (root && root->first([](const AXNode& n) { return n.hasClass("dkjMxf"); })) {
          if (window) *window = candidate;
          return root;
        }
      }
      clock.sleepFor(0.1);
    }
    return std::nullopt;
  }

  std::string page_;
  std::optional<ScopedEnvironment> session_;
  std::optional<ScopedEnvironment> bus_;
  std::optional<ScopedEnvironment> display_;
};

TEST_F(LinuxBrowserReadingTest, PageTreeReadsAsOnTheReadersSideAndFollowsTheBrowser) {
  linuxdesk::AtspiAccessibility accessibility;
  ASSERT_TRUE(accessibility.isProcessTrusted()) << accessibility.connectError();
  accessibility.setMessagingTimeout(2.0);

  AXElement window;
  auto tiles = [](const AXNode& n) { return n.hasClass("dkjMxf"); };
  std::optional<AXNode> root = pageSnapshot(accessibility, kStartWait, tiles, &window);
  ASSERT_TRUE(root) << "no window with the page's tiles";

  {
    SCOPED_TRACE("the tree as the readers see it");
    EXPECT_EQ(root->role, "AXWindow");
    const AXNode* webArea = root->first([](const AXNode& n) { return n.role == "AXWebArea"; });
    ASSERT_TRUE(webArea);
    EXPECT_EQ(webArea->url, "file://" + page_);
    EXPECT_EQ(webArea->title, "Tiles");
    const AXNode* grid = root->first([](const AXNode& n) { return n.identifier == "grid"; });
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->role, "AXGroup");
    EXPECT_EQ(grid->classes, (std::vector<std::string>{"grid", "main"}));
    ASSERT_EQ(grid->children.size(), 2u);
    const AXNode& alice = grid->children[0];
    EXPECT_EQ(alice.identifier, "alice");
    EXPECT_EQ(alice.classes, (std::vector<std::string>{"tile", "dkjMxf"}));
    // Sized where the predicate asked, nowhere else.
    EXPECT_EQ(alice.size, (Size{200, 100}));
    EXPECT_FALSE(grid->size);
    const AXNode* plate = alice.first([](const AXNode& n) { return n.hasClass("zWGUib"); });
    ASSERT_TRUE(plate);
    EXPECT_EQ(plate->firstStaticText(), "Alice Smith");
    const AXNode* text = plate->first([](const AXNode& n) { return n.role == "AXStaticText"; });
    ASSERT_TRUE(text);
    EXPECT_EQ(text->value, "Alice Smith") << "whitespace collapsed, text as the value";
    EXPECT_TRUE(text->classes.empty());

    AXWindowState state = AX::windowState(window);
    EXPECT_FALSE(state.minimized);
    ASSERT_TRUE(state.frame);
    EXPECT_GT(state.frame->width, 0);
    EXPECT_GT(state.frame->height, 0);
    // The window list agrees: the monitor counts the window as visible.
    linuxdesk::X11Display display;
    linuxdesk::X11WindowServer windowServer(display);
    std::map<int32_t, std::vector<Rect>> frames = AX::onScreenWindowFrames(windowServer);
    ASSERT_TRUE(frames.count(browser_->browserPid()));
    EXPECT_TRUE(AX::isOnScreen(state.frame, frames.at(browser_->browserPid())))
        << state.frame->x << "," << state.frame->y << " " << state.frame->width << "x"
        << state.frame->height << " among " << frames.at(browser_->browserPid()).size()
        << " frames, first " << frames.at(browser_->browserPid())[0].x << ","
        << frames.at(browser_->browserPid())[0].y << " "
        << frames.at(browser_->browserPid())[0].width << "x"
        << frames.at(browser_->browserPid())[0].height;
  }

  {
    SCOPED_TRACE("the Meet reader on it, the speaking indicator followed as it moves");
    MeetReader meet;
    bool remoteSpoke = false;
    bool selfSpoke = false;
    double deadline = monotonicSeconds() + 15;
    while (!(remoteSpoke && selfSpoke) && monotonicSeconds() < deadline) {
      std::optional<AXNode> now = pageSnapshot(accessibility, 10, AX::never);
      ASSERT_TRUE(now);
      std::optional<MeetingReading> reading = meet.read(*now);
      ASSERT_TRUE(reading);
      EXPECT_EQ(reading->participants, 2);
      EXPECT_EQ(reading->remotes, (std::vector<std::string>{"Alice Smith"}));
      EXPECT_TRUE(reading->selfSeen);
      if (reading->speakers == std::vector<std::string>{"Alice Smith"}) remoteSpoke = true;
      if (reading->selfSpeaking) selfSpoke = true;
    }
    EXPECT_TRUE(remoteSpoke);
    EXPECT_TRUE(selfSpoke);
  }

  {
    SCOPED_TRACE("the browser among the running applications, as a Meet browser");
    linuxdesk::ProcWorkspace workspace;
    std::optional<RunningApplication> browser =
        workspace.runningApplication(browser_->browserPid());
    ASSERT_TRUE(browser);
    ASSERT_TRUE(browser->bundleIdentifier);
    EXPECT_EQ(meetingAppForBundleIdentifier(*browser->bundleIdentifier), MeetingApp::meet);
    ASSERT_TRUE(browser->launchDate);
    EXPECT_NEAR(*browser->launchDate, SystemClock().wallNow(), 120);
    std::vector<pid_t> processes = browser_->browserProcesses();
    ASSERT_GT(processes.size(), 1u) << "a browser runs helper processes";
    int listed = 0;
    for (const RunningApplication& application : workspace.runningApplications()) {
      bool ours = std::find(processes.begin(), processes.end(), application.pid) != processes.end();
      if (ours) ++listed;
      EXPECT_TRUE(!ours || application.pid == browser_->browserPid())
          << "helper " << application.pid << " listed as an application";
    }
    EXPECT_EQ(listed, 1);
  }

  {
    SCOPED_TRACE("errors");
    // Reading the windows again makes a new copy: elements of the old one are stale.
    ASSERT_FALSE(AX::windows(AX::application(accessibility, browser_->browserPid())).empty());
    AXValue reply;
    EXPECT_EQ(accessibility.copyMultipleAttributeValues(window, AX::attributes(), &reply),
              kAXErrorInvalidUIElement);
    // A process that is not on the accessibility bus.
    AXValue windows;
    EXPECT_EQ(accessibility.copyAttributeValue(AX::application(accessibility, ::getpid()),
                                               "AXWindows", &windows),
              kAXErrorCannotComplete);
    // A browser that does not answer within the messaging timeout, and again once it does.
    accessibility.setMessagingTimeout(0.25);
    AXElement browser = AX::application(accessibility, browser_->browserPid());
    ASSERT_EQ(::kill(browser_->browserPid(), SIGSTOP), 0);
    AXError stopped = accessibility.copyAttributeValue(browser, "AXWindows", &windows);
    ::kill(browser_->browserPid(), SIGCONT);
    EXPECT_EQ(stopped, kAXErrorCannotComplete);
    accessibility.setMessagingTimeout(2.0);
    EXPECT_TRUE(pageSnapshot(accessibility, 10, AX::never));
  }

  {
    SCOPED_TRACE("a minimized window");
    std::optional<std::string> windows = desktop_.run(
        {"xdotool", "search", "--onlyvisible", "--pid", std::to_string(browser_->browserPid())},
        10);
    ASSERT_TRUE(windows && !windows->empty());
    ASSERT_TRUE(
        desktop_.run({"xdotool", "windowminimize", windows->substr(0, windows->find('\n'))}, 10));
    bool minimized = false;
    double deadline = monotonicSeconds() + 10;
    while (!minimized && monotonicSeconds() < deadline) {
      for (const AXElement& each :
           AX::windows(AX::application(accessibility, browser_->browserPid()))) {
        if (AX::windowState(each).minimized) minimized = true;
      }
    }
    EXPECT_TRUE(minimized);
  }
}

// The monitor itself on the Linux desktop, driven as the host drives it.
TEST_F(LinuxBrowserReadingTest, MonitorFollowsTheSpeakerUndoesItsSwitchAndItsDumpReplays) {
  std::map<std::string, std::string> environment = browser_->programEnvironment();
  std::string temporary = environment["TMPDIR"];
  ChildProcess monitor(PARLEYSCOPE_PATH, {"--apps", "meet", "--poll-interval-ms", "250"},
                       environment);

  bool remoteSpoke = false;
  bool selfSpoke = false;
  std::string stateFile = temporary + "/mervanto-parleyscope-state.json";
  bool recorded = false;
  double deadline = monotonicSeconds() + kStartWait;
  while (!(remoteSpoke && selfSpoke && recorded) && monotonicSeconds() < deadline) {
    std::optional<std::string> line = monitor.readLine(deadline - monotonicSeconds());
    if (!line) break;
    nlohmann::json parsed = nlohmann::json::parse(*line, nullptr, false);
    ASSERT_TRUE(parsed.is_object()) << *line;
    nlohmann::json readings = parsed["readings"];
    ASSERT_TRUE(readings.is_array()) << *line;
    if (readings.empty()) continue;  // before the page's tree is in
    ASSERT_EQ(readings.size(), 1u) << *line;
    // A copy: a member missing from it reads as null instead of failing.
    nlohmann::json meet = readings[0];
    EXPECT_EQ(meet["app"].dump(), "\"meet\"");
    EXPECT_EQ(meet["participants"].dump(), "2") << *line;
    EXPECT_EQ(meet["blind"].dump(), "false") << *line;
    EXPECT_EQ(meet["unnamed"].dump(), "0") << *line;
    // The indicator on Alice's tile, then on the user's own, who is no speaker here.
    if (meet["speakers"].dump() == "[\"Alice Smith\"]") remoteSpoke = true;
    if (meet["speakers"].dump() == "[]") selfSpoke = true;
    // The switch it turned on is on record while it runs.
    std::ifstream state(stateFile);
    std::string text((std::istreambuf_iterator<char>(state)), std::istreambuf_iterator<char>());
    if (text.find("\"pid\":" + std::to_string(browser_->browserPid())) != std::string::npos) {
      recorded = true;
    }
  }
  EXPECT_TRUE(remoteSpoke);
  EXPECT_TRUE(selfSpoke);
  EXPECT_TRUE(recorded);

  monitor.closeInput();
  EXPECT_EQ(monitor.waitExit(10), 0) << monitor.errorOutput();
  EXPECT_FALSE(std::filesystem::exists(stateFile));
  // Ours is on the bus; other browsers of this user on the machine (other tests') show
  // no window on this desktop's display.
  EXPECT_EQ(monitor.errorOutput(), "");

  // Its dump of the real browser replays on a simulated desktop, read alike there.
  ChildProcess dump(PARLEYSCOPE_PATH, {"--dump", "--apps", "meet"}, environment);
  std::string document = dump.readToEnd(30);
  ASSERT_EQ(dump.waitExit(10), 0) << dump.errorOutput();
  nlohmann::json trees = nlohmann::json::parse(document, nullptr, false);
  ASSERT_TRUE(trees.is_object()) << document.substr(0, 200);
  // Other browsers of this user on the machine are dumped too, with no window: none is
  // on this desktop's bus.
  for (const auto& [application, windows] : trees.items()) {
    ASSERT_TRUE(windows.is_array()) << application;
    if (application != "org.chromium.Chromium") {
      EXPECT_TRUE(windows.empty()) << application;
    }
  }
  const nlohmann::json& windows = trees["org.chromium.Chromium"];
  ASSERT_TRUE(windows.is_array());
  EXPECT_NE(windows.dump().find("\"dkjMxf\""), std::string::npos)
      << "the page's tiles are not in the browser's windows";
  std::string replay = desktop_.root() + "/replay";
  std::string dumpFile = desktop_.root() + "/dump.json";
  std::ofstream(dumpFile) << document;
  ChildProcess create(SIMDESK_PATH, {"--desktop", replay, "create"}, {});
  ASSERT_EQ(create.waitExit(10), 0) << create.errorOutput();
  ChildProcess import(SIMDESK_PATH, {"--desktop", replay, "import-dump", dumpFile}, {});
  ASSERT_EQ(import.waitExit(10), 0) << import.errorOutput();
  ChildProcess replayed(PARLEYSCOPE_PATH, {"--apps", "meet", "--poll-interval-ms", "100"},
                        {{"MERVANTO_SIMDESK", replay}, {"TMPDIR", temporary}});
  std::optional<std::string> line = replayed.readLine(10);
  ASSERT_TRUE(line);
  nlohmann::json replayedLine = nlohmann::json::parse(*line, nullptr, false);
  ASSERT_TRUE(replayedLine.is_object()) << *line;
  nlohmann::json reading = replayedLine["readings"][0];
  EXPECT_EQ(reading["app"].dump(), "\"meet\"") << *line;
  EXPECT_EQ(reading["participants"].dump(), "2") << *line;
  EXPECT_EQ(reading["unnamed"].dump(), "0") << *line;
  replayed.closeInput();
  EXPECT_EQ(replayed.waitExit(10), 0);
}

// Windows opened while a copy is kept: each one's page comes into the copy's reads as
// soon as the browser has it, whatever its web view held when the window was first
// read. The copy is read as often as it answers while a window opens, so that some
// read may fall between the window's appearance and its page's; the browser attaches
// the page to a window's web view without an event, and only one opening in some ten
// gives a read that chance, so five windows are opened one after another.
TEST_F(LinuxBrowserReadingTest, KeptCopyShowsTheWebPageOfEachWindowOpenedMeanwhile) {
  linuxdesk::AtspiAccessibility kept;
  ASSERT_TRUE(kept.isProcessTrusted()) << kept.connectError();
  kept.setMessagingTimeout(2.0);
  ASSERT_TRUE(pageSnapshot(kept, kStartWait, AX::never)) << "no window with the page's tiles";
  SystemClock clock;
  AXElement application = AX::application(kept, browser_->browserPid());
  // Which page the kept copy shows in each window now.
  auto pagesNow = [&] {
    std::multiset<std::string> titles;
    for (const AXElement& window : AX::windows(application)) {
      AXBudget budget(10000, clock.now() + 5, clock);
      std::optional<AXNode> root = AX::snapshot(window, budget, 0, AX::never, AX::never);
      if (!root) continue;
      const AXNode* area = root->first([](const AXNode& n) { return n.role == "AXWebArea"; });
      titles.insert(area ? area->title : "(no web area)");
    }
    return titles;
  };
  // Past the first second after the copy began to follow events: the copy is kept.
  for (double until = monotonicSeconds() + 1.5; monotonicSeconds() < until;)
    pagesNow();
  uint64_t keptBefore = kept.keptReads();

  std::vector<std::multiset<std::string>> history;
  auto shown = [&history] {
    std::string seen;
    for (const auto& step : history) {
      seen += "\n ";
      for (const std::string& title : step)
        seen += " [" + title + "]";
    }
    return seen;
  };
  for (const std::string title : {"Other 1", "Other 2", "Other 3", "Other 4", "Other 5"}) {
    std::string other = desktop_.root() + "/" + title.substr(6) + ".html";
    std::ofstream(other) << "<!doctype html><html><head><title>" << title
                         << "</title></head><body><p style=\"border: 1px solid\">Elsewhere</p>"
                            "</body></html>";
    std::string error;
    auto opened = std::async(std::launch::async,
                             [&] { return browser_->openWindow("file://" + other, 10, &error); });
    std::multiset<std::string> pages;
    double deadline = monotonicSeconds() + 10;
    while (!pages.count(title) && monotonicSeconds() < deadline) {
      pages = pagesNow();
      if (history.empty() || history.back() != pages) history.push_back(pages);
    }
    ASSERT_TRUE(opened.get()) << error;
    ASSERT_TRUE(pages.count(title)) << title << "'s page never came; the reads showed:" << shown();
  }
  EXPECT_GT(kept.keptReads(), keptBefore) << "the reads kept their copy";
}

// A page that changes every 400 ms in each way a meeting does: the speaking
// indicator's class on Alice's tile comes and goes, Carol's tile is added and
// removed, and Alice's name plate is renamed in place (its text node's data).
constexpr char kChangingPage[] = R"(<!doctype html>
<html><head><title>Changes</title><style>
.tile { position: relative; width: 200px; height: 100px; margin: 4px; background: #ddd; }
.plate { position: absolute; bottom: 0; left: 0; border: 1px solid #555; }
.voice { position: absolute; top: 0; right: 0; width: 10px; height: 10px; background: #aaa; }
</style></head>
<body><div id="grid" class="grid main" style="position: relative">
<div class="tile dkjMxf" id="alice"><div class="plate zWGUib">Alice Smith</div>
  <div class="voice" id="voice"></div></div>
<div class="tile dkjMxf aGWPv" id="me"><div class="plate zWGUib">Bob (You)</div></div>
</div>
<script>
let step = 0;
setInterval(() => {
  let grid = document.getElementById('grid');
  let plate = document.querySelector('#alice .plate');
  switch (step++ % 4) {
    case 0: document.getElementById('voice').classList.toggle('kssMZb'); break;
    case 1:
      let carol = document.createElement('div');
      carol.className = 'tile dkjMxf';
      carol.id = 'carol';
      carol.innerHTML = '<div class="plate zWGUib">Carol Jones</div>';
      grid.insertBefore(carol, document.getElementById('me'));
      break;
    case 2: document.getElementById('carol').remove(); break;
    case 3:
      plate.firstChild.data = plate.firstChild.data == 'Alice Smith' ? 'Alice Brown' : 'Alice Smith';
      break;
  }
}, 400);
</script></body></html>
)";

class LinuxBrowserChangesTest : public LinuxBrowserReadingTest {
 protected:
  const char* page() const override { return kChangingPage; }
};

// What the walk reads of the web page: every node's role, identifier, classes and
// texts, in tree order.
std::string pageText(const AXNode& node) {
  std::string text = node.role + "#" + node.identifier + "." + node.title + "|" + node.value + "|" +
                     node.description + "[";
  for (const std::string& name : node.classes)
    text += name + " ";
  text += "](";
  for (const AXNode& child : node.children)
    text += pageText(child);
  return text + ")";
}

std::string webAreaText(const AXNode& window) {
  const AXNode* webArea = window.first([](const AXNode& n) { return n.role == "AXWebArea"; });
  return webArea ? pageText(*webArea) : std::string();
}

// Each read of a kept copy shows the page as a fresh copy read just before and just
// after it shows it, whenever those two agree (the page did not change in between):
// every change is in the read that follows it.
TEST_F(LinuxBrowserChangesTest, KeptCopyShowsEachChangeInTheNextRead) {
  linuxdesk::AtspiAccessibility kept;
  ASSERT_TRUE(kept.isProcessTrusted()) << kept.connectError();
  kept.setMessagingTimeout(2.0);
  ASSERT_TRUE(pageSnapshot(kept, kStartWait, AX::never)) << "no window with the page's tiles";
  auto freshText = [this] {
    linuxdesk::AtspiAccessibility fresh;
    fresh.setMessagingTimeout(2.0);
    std::optional<AXNode> root = pageSnapshot(fresh, 5, AX::never);
    return root ? webAreaText(*root) : std::string("no page");
  };

  MeetReader meet;
  std::set<std::string> seen;
  int compared = 0;
  double deadline = monotonicSeconds() + 40;
  while ((compared < 12 || seen.size() < 6) && monotonicSeconds() < deadline) {
    std::string before = freshText();
    uint64_t keptBefore = kept.keptReads();
    std::optional<AXNode> read = pageSnapshot(kept, 5, AX::never);
    bool keptItsCopy = kept.keptReads() > keptBefore;
    std::string after = freshText();
    ASSERT_TRUE(read);
    if (before != after) continue;
    ASSERT_EQ(webAreaText(*read), before) << "after " << compared << " kept reads compared";
    // Only a read of the kept copy shows how it follows the changes: in the first
    // second after the service asks for events its reads are fresh copies, and on a
    // quick machine most of the reads may fall there.
    if (!keptItsCopy) continue;
    ++compared;
    std::optional<MeetingReading> reading = meet.read(*read);
    ASSERT_TRUE(reading);
    seen.insert(reading->speakers.empty() ? "nobody speaks" : "Alice speaks");
    seen.insert(reading->participants == 3 ? "Carol in" : "Carol out");
    bool renamed = std::find(reading->remotes.begin(), reading->remotes.end(), "Alice Brown") !=
                   reading->remotes.end();
    seen.insert(renamed ? "Alice renamed" : "Alice named");
  }
  EXPECT_GE(compared, 12) << "reads that kept their copy";
  EXPECT_EQ(seen.size(), 6u) << "each change seen both ways";
}

}  // namespace
}  // namespace mervanto
