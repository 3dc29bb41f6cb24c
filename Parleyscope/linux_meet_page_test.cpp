// The monitor on a real Chromium showing a Meet page on the meeting's own host, served
// over TLS by a local server the browser maps the host to: the speaking indicator
// followed as the page moves it, another site's window pruned, and the meeting window
// minimized or covered (by another window or by one of its own) made blind until it
// is shown again; the window manager draws the browser's title bar. A second browser
// on another X display, on the same buses, is read blind. One browser start per test.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Parleyscope/ax.h"
#include "Parleyscope/meet_reader.h"
#include "platform/clock.h"
#include "platform/linux/atspi_accessibility.h"
#include "platform/linux/x11_display.h"
#include "test-support/browser_desktop_test.h"
#include "test-support/private_browser.h"
#include "test-support/process_harness.h"
#include "test-support/scoped_environment.h"
#include "test-support/test_daemons.h"
#include "test-support/tls_page_server.h"
#include "test-support/x11_test_windows.h"

namespace mervanto {
namespace {

constexpr double kStartWait = 30;
constexpr double kPollMs = 250;
// The page moves the speaking indicator to the next tile every phase, by the wall
// clock, so the test knows who speaks at any moment of a line's poll.
constexpr double kPhaseMs = 1000;
// How long Chromium may take to carry a change of the page into its tree (some tens
// of milliseconds here; a loaded machine takes longer).
constexpr double kTreeLagMs = kPollMs;

constexpr char kMeetingUrl[] = "https://meet.google.com/abc-defg-hij";
constexpr char kOtherUrl[] = "https://other.example/";
// A meeting of a browser on an X display the user never sees.
constexpr char kElsewhereUrl[] = "https://meet.google.com/zzz-fake-mtg";

// Three tiles: two remote participants and the user's own. Every element the reader
// looks at has a position, background or border, without which Chromium leaves it out
// of its tree or drops its class.
constexpr char kMeetingPage[] = R"(<!doctype html>
<html><head><title>Meeting abc-defg-hij</title><style>
.tile { position: relative; width: 200px; height: 100px; margin: 4px; background: #ddd; }
.plate { position: absolute; bottom: 0; left: 0; border: 1px solid #555; }
.kssMZb { position: absolute; top: 0; right: 0; width: 10px; height: 10px; background: green; }
</style></head>
<body><div class="grid" style="position: relative">
<div class="tile dkjMxf" id="alice"><div class="plate zWGUib">Alice Smith</div></div>
<div class="tile dkjMxf" id="carol"><div class="plate zWGUib">Carol Jones</div></div>
<div class="tile dkjMxf aGWPv" id="me"><div class="plate zWGUib">Bob (You)</div></div>
</div>
<script>
const order = ['alice', 'carol', 'me'];
const speaker = document.createElement('div');
speaker.className = 'kssMZb';
function follow() {
  const tile = order[Math.floor(Date.now() / PHASE_MS) % order.length];
  if (speaker.parentElement?.id != tile) document.getElementById(tile).appendChild(speaker);
}
follow();
setInterval(follow, 20);
</script></body></html>
)";

// Another site with more tiles than the meeting, one of them speaking: read, it would
// win the reading. Also the meeting of a browser the user does not see.
constexpr char kOtherPage[] = R"(<!doctype html>
<html><head><title>Other site</title><style>
.tile { position: relative; width: 150px; height: 80px; margin: 4px; background: #ddd; }
.plate { position: absolute; bottom: 0; left: 0; border: 1px solid #555; }
.kssMZb { position: absolute; top: 0; right: 0; width: 10px; height: 10px; background: red; }
</style></head>
<body><div class="grid" style="position: relative">
<div class="tile dkjMxf"><div class="plate zWGUib">Mallory</div><div class="kssMZb"></div></div>
<div class="tile dkjMxf"><div class="plate zWGUib">Trent</div></div>
<div class="tile dkjMxf"><div class="plate zWGUib">Peggy</div></div>
<div class="tile dkjMxf"><div class="plate zWGUib">Victor</div></div>
</div></body></html>
)";

// Who speaks, as the monitor reports it, in the page's phase `phase`: the user's own
// tile is no speaker.
std::vector<std::string> speakersInPhase(int64_t phase) {
  switch (phase % 3) {
    case 0:
      return {"Alice Smith"};
    case 1:
      return {"Carol Jones"};
    default:
      return {};
  }
}

// One line of the monitor, its Meet reading flattened.
struct MonitorLine {
  std::string text;
  double at = 0;
  double pollMs = 0;
  bool meeting = false;  // a Meet reading is there
  bool blind = false;
  int participants = 0;
  int unnamed = 0;
  std::vector<std::string> speakers;
};

std::optional<MonitorLine> parseLine(const std::string& text) {
  nlohmann::json line = nlohmann::json::parse(text, nullptr, false);
  if (!line.is_object() || !line["at"].is_number() || !line["pollMs"].is_number() ||
      !line["readings"].is_array())
    return std::nullopt;
  MonitorLine parsed;
  parsed.text = text;
  parsed.at = line["at"].get<double>();
  parsed.pollMs = line["pollMs"].get<double>();
  for (const nlohmann::json& reading : line["readings"]) {
    if (reading.value("app", "") != "meet") continue;
    parsed.meeting = true;
    parsed.blind = reading.value("blind", false);
    parsed.participants = reading.value("participants", -1);
    parsed.unnamed = reading.value("unnamed", -1);
    parsed.speakers = reading.value("speakers", std::vector<std::string>{"(missing)"});
  }
  return parsed;
}

// The start (ms since 1970) of the latest phase of the page whose speakers the line
// reports, among the phases from a poll and a tree lag before its poll started to the
// poll's end; nothing when none of them: the line fell more than a poll behind.
std::optional<double> phaseStartOf(const MonitorLine& line) {
  auto first = static_cast<int64_t>(std::floor((line.at - kPollMs - kTreeLagMs) / kPhaseMs));
  auto last = static_cast<int64_t>(std::floor((line.at + line.pollMs) / kPhaseMs));
  for (int64_t phase = last; phase >= first; --phase) {
    if (speakersInPhase(phase) == line.speakers) return static_cast<double>(phase) * kPhaseMs;
  }
  return std::nullopt;
}

bool followsPage(const MonitorLine& line) {
  return phaseStartOf(line).has_value();
}

// Checks that every line follows the page and that each change of speakers came
// within a poll (and the tree's lag) of the page's change.
void expectFollowingWithinAPoll(const std::vector<MonitorLine>& lines) {
  for (size_t i = 0; i < lines.size(); ++i) {
    std::optional<double> start = phaseStartOf(lines[i]);
    EXPECT_TRUE(start) << lines[i].text << " is behind the page";
    if (!start || i == 0 || lines[i].speakers == lines[i - 1].speakers) continue;
    EXPECT_LE(lines[i].at - *start, kPollMs + kTreeLagMs) << lines[i].text << " came late";
  }
}

bool hasTile(const AXNode& node) {
  return node.hasClass("dkjMxf");
}

// A meeting reading of the page's three tiles, all named.
void expectMeetingOfThree(const MonitorLine& line) {
  EXPECT_TRUE(line.meeting) << line.text;
  EXPECT_EQ(line.participants, 3) << line.text;
  EXPECT_EQ(line.unnamed, 0) << line.text;
}

class LinuxMeetPageTest : public BrowserDesktopTest {
 protected:
  LinuxMeetPageTest() : BrowserDesktopTest(true) {}

  void SetUp() override {
    BrowserDesktopTest::SetUp();
    if (!ready()) return;
    std::string error;
    pages_.emplace(desktop_.root() + "/tls");
    std::string meeting = kMeetingPage;
    meeting.replace(meeting.find("PHASE_MS"), 8, std::to_string(static_cast<int>(kPhaseMs)));
    pages_->addPage("meet.google.com", "/abc-defg-hij", meeting);
    pages_->addPage("other.example", "/", kOtherPage);
    pages_->addPage("meet.google.com", "/zzz-fake-mtg", kOtherPage);
    ASSERT_TRUE(pages_->start("meet.google.com", kStartWait, &error)) << error;
    BrowserOptions options = pageOptions();
    // The window manager's title bar: the browser's own idea of its window's frame
    // leaves it out, the window list's includes it.
    options.systemTitleBar = true;
    ASSERT_TRUE(browser_->startBrowser(kMeetingUrl, &error, options)) << error;
    // For this process's own look at the browser's tree.
    session_.emplace("DBUS_SESSION_BUS_ADDRESS",
                     desktop_.environment().at("DBUS_SESSION_BUS_ADDRESS").c_str());
    bus_.emplace("AT_SPI_BUS_ADDRESS", browser_->accessibilityBusAddress().c_str());
  }

  // A browser that takes the pages from the test's server.
  BrowserOptions pageOptions() {
    BrowserOptions options;
    options.arguments = {
        "--host-resolver-rules=" + pages_->hostResolverRules({"meet.google.com", "other.example"}),
        "--ignore-certificate-errors"};
    return options;
  }

  void TearDown() override {
    monitor_.reset();
    if (pages_) pages_->stop();
    BrowserDesktopTest::TearDown();
  }

  void startMonitor() {
    std::map<std::string, std::string> environment = browser_->programEnvironment();
    monitor_.emplace(PARLEYSCOPE_PATH,
                     std::vector<std::string>{"--apps", "meet", "--poll-interval-ms",
                                              std::to_string(static_cast<int>(kPollMs))},
                     environment);
  }

  // Reads the monitor's lines until one satisfies `done` (answered) or `seconds` pass.
  std::optional<MonitorLine> lineWhere(const std::function<bool(const MonitorLine&)>& done,
                                       double seconds) {
    double deadline = monotonicSeconds() + seconds;
    while (monotonicSeconds() < deadline) {
      std::optional<std::string> text = monitor_->readLine(deadline - monotonicSeconds());
      if (!text) break;
      recent_.push_back(*text);
      if (recent_.size() > 3) recent_.pop_front();
      std::optional<MonitorLine> line = parseLine(*text);
      EXPECT_TRUE(line) << *text;
      if (!line) continue;
      if (done(*line)) return line;
    }
    return std::nullopt;
  }

  // For a failure's message: the monitor's last lines and its standard error so far,
  // and the browser's windows as the accessibility bus and the X display show them
  // now (a window the monitor cannot place on the display reads as blind).
  std::string lastWords() {
    std::string words = "; its last lines:";
    for (const std::string& line : recent_)
      words += "\n" + line;
    words += "\nits standard error: " + monitor_->errorOutput();
    auto text = [](const Rect& r) {
      std::ostringstream out;
      out << r.x << "," << r.y << " " << r.width << "x" << r.height;
      return out.str();
    };
    linuxdesk::AtspiAccessibility accessibility;
    accessibility.setMessagingTimeout(2.0);
    words += "\nthe browser's windows on the accessibility bus:";
    for (const AXElement& window :
         AX::windows(AX::application(accessibility, browser_->browserPid()))) {
      AXWindowState state = AX::windowState(window);
      words += "\n  " + (state.frame ? text(*state.frame) : "no frame") +
               (state.minimized ? " minimized" : "");
    }
    ScopedEnvironment display("DISPLAY", desktop_.display().c_str());
    std::optional<linuxdesk::X11WindowSnapshot> snapshot = linuxdesk::X11Display().snapshot();
    if (!snapshot) return words + "\nno X display";
    words += "\nits X windows, back to front:";
    for (const linuxdesk::X11Window& window : snapshot->bottomToTop) {
      if (window.pid != browser_->browserPid()) continue;
      words += "\n  \"" + window.title.value_or("") + "\" area " + text(window.area) + " frame " +
               text(window.frame) + (window.viewable ? "" : " not viewable") +
               (window.hidden ? " hidden" : "");
    }
    return words;
  }

  // Reads lines until the page's speakers have changed `changes` times on lines of a
  // visible meeting; answers the lines, the first of which is the first visible one.
  std::vector<MonitorLine> followSpeakers(int changes, double seconds) {
    std::vector<MonitorLine> lines;
    int seenChanges = 0;
    lineWhere(
        [&](const MonitorLine& line) {
          if (!line.meeting || line.blind) {
            lines.clear();
            return false;
          }
          if (!lines.empty() && line.speakers != lines.back().speakers) ++seenChanges;
          lines.push_back(line);
          return seenChanges >= changes;
        },
        seconds);
    return lines;
  }

  // The id of the visible browser window titled `title`.
  std::string windowTitled(const std::string& title, double seconds) {
    std::string id;
    waitUntil(
        [&] {
          std::optional<std::string> found =
              desktop_.run({"xdotool", "search", "--onlyvisible", "--name", title}, seconds);
          if (found && !found->empty()) id = found->substr(0, found->find('\n'));
          return !id.empty();
        },
        seconds);
    return id;
  }

  // The web area showing `url` in one of the browser's windows (or those of the
  // browser `pid`), snapshotted with `prune`; nothing when no window shows it now.
  std::optional<AXNode> webArea(linuxdesk::AtspiAccessibility& accessibility,
                                const std::string& url, const NodePredicate& prune) {
    return webArea(accessibility, url, prune, browser_->browserPid());
  }
  std::optional<AXNode> webArea(linuxdesk::AtspiAccessibility& accessibility,
                                const std::string& url, const NodePredicate& prune, pid_t pid) {
    SystemClock clock;
    for (const AXElement& window : AX::windows(AX::application(accessibility, pid))) {
      AXBudget budget(10000, clock.now() + 5, clock);
      std::optional<AXNode> root = AX::snapshot(window, budget, 0, prune, AX::never);
      const AXNode* area =
          root ? root->first([&](const AXNode& n) { return n.role == "AXWebArea" && n.url == url; })
               : nullptr;
      if (area) return *area;
    }
    return std::nullopt;
  }

  // After the meeting window was shown again: the reading is back, and the speakers
  // follow the page again once the browser has caught up with it.
  void expectFollowingAgain() {
    std::vector<MonitorLine> lines = followSpeakers(3, kStartWait);
    ASSERT_FALSE(lines.empty()) << "the reading did not come back" << lastWords();
    for (const MonitorLine& line : lines)
      expectMeetingOfThree(line);
    EXPECT_TRUE(followsPage(lines.back())) << lines.back().text;
  }

  // Moves and sizes the managed window `id` until its outer frame is `target`: the
  // window manager places and sizes it with decorations of its own, so each request
  // is corrected by what the last one gave.
  bool moveOuterFrame(const std::string& id, const Rect& target) {
    Rect asked = target;
    for (int attempt = 0; attempt < 4; ++attempt) {
      auto number = [](double v) { return std::to_string(static_cast<int>(v)); };
      if (!desktop_.run({"xdotool", "windowsize", id, number(asked.width), number(asked.height),
                         "windowmove", id, number(asked.x), number(asked.y)},
                        10))
        return false;
      // Until the window manager is done: the frame is the target or stays as it is.
      std::optional<Rect> now;
      waitUntil(
          [&] {
            std::optional<Rect> frame = outerFrameOf(desktop_, id);
            bool settled = frame && now && *frame == *now;
            now = frame;
            return frame && (*frame == target || settled);
          },
          5);
      if (!now) return false;
      if (*now == target) return true;
      asked =
          Rect{asked.x + target.x - now->x, asked.y + target.y - now->y,
               asked.width + target.width - now->width, asked.height + target.height - now->height};
    }
    return false;
  }

  std::optional<TlsPageServer> pages_;
  std::optional<ChildProcess> monitor_;
  std::deque<std::string> recent_;
  std::optional<ScopedEnvironment> session_;
  std::optional<ScopedEnvironment> bus_;
};

TEST_F(LinuxMeetPageTest, MonitorFollowsTheMeetingAndGoesBlindWhileItsWindowIsHidden) {
  startMonitor();

  {
    SCOPED_TRACE("the speakers follow the page within a poll");
    // Two rounds of the page's speakers, after its tree is in.
    std::vector<MonitorLine> lines = followSpeakers(6, kStartWait);
    ASSERT_FALSE(lines.empty()) << "no meeting reading" << lastWords();
    for (const MonitorLine& line : lines)
      expectMeetingOfThree(line);
    expectFollowingWithinAPoll(lines);
  }

  std::string meetingWindow = windowTitled("Meeting abc-defg-hij", 10);
  ASSERT_FALSE(meetingWindow.empty());

  {
    SCOPED_TRACE("another site's window is pruned");
    std::string error;
    ASSERT_TRUE(browser_->openWindow(kOtherUrl, 10, &error)) << error;
    std::string other = windowTitled("Other site", 10);
    ASSERT_FALSE(other.empty());
    // Chromium opens it exactly over the meeting's window, which then shows nothing
    // current: blind, though the same browser has a window of that frame on screen.
    std::optional<MonitorLine> blind = lineWhere([](const MonitorLine& l) { return l.blind; }, 10);
    ASSERT_TRUE(blind) << "no blind reading under the new window" << lastWords();
    expectMeetingOfThree(*blind);
    // Aside, overlapping a corner (no narrower than Chromium lets a window be).
    ASSERT_TRUE(moveOuterFrame(other, Rect{680, 380, 600, 420}));
    // Once the other page's tiles are in the browser's tree, its web area is kept
    // without its children.
    linuxdesk::AtspiAccessibility accessibility;
    ASSERT_TRUE(accessibility.isProcessTrusted()) << accessibility.connectError();
    accessibility.setMessagingTimeout(2.0);
    std::optional<AXNode> pruned;
    ASSERT_TRUE(waitUntil(
        [&] {
          std::optional<AXNode> whole = webArea(accessibility, kOtherUrl, AX::never);
          pruned = webArea(accessibility, kOtherUrl, MeetReader::prunesNode);
          return whole && pruned && whole->first(hasTile);
        },
        kStartWait))
        << "the other page's tiles never came";
    EXPECT_TRUE(pruned->children.empty());
    std::optional<AXNode> meeting = webArea(accessibility, kMeetingUrl, MeetReader::prunesNode);
    ASSERT_TRUE(meeting);
    EXPECT_TRUE(meeting->first(hasTile)) << "the meeting is not pruned";

    double since = SystemClock().wallNow() * 1000;
    std::vector<MonitorLine> lines = followSpeakers(3, 10);
    ASSERT_FALSE(lines.empty());
    for (const MonitorLine& line : lines) {
      expectMeetingOfThree(line);
      EXPECT_FALSE(line.blind) << line.text;
      if (line.at > since) {
        EXPECT_TRUE(followsPage(line)) << line.text;
      }
    }
    EXPECT_GT(lines.back().at, since) << "no line since the other page came";
  }

  {
    SCOPED_TRACE("a minimized meeting window is blind");
    ASSERT_TRUE(desktop_.run({"xdotool", "windowminimize", meetingWindow}, 10));
    std::optional<MonitorLine> blind = lineWhere([](const MonitorLine& l) { return l.blind; }, 10);
    ASSERT_TRUE(blind) << "no blind reading" << lastWords();
    expectMeetingOfThree(*blind);
    EXPECT_TRUE(blind->speakers.empty()) << blind->text;

    ASSERT_TRUE(desktop_.run({"xdotool", "windowactivate", meetingWindow}, 10));
    expectFollowingAgain();
  }

  {
    SCOPED_TRACE("a meeting window covered entirely is blind");
    std::optional<Rect> frame = outerFrameOf(desktop_, meetingWindow);
    ASSERT_TRUE(frame);
    X11TestWindow cover =
        openTestWindow(desktop_, X11_TEST_WINDOW_PATH, "cover", "Cover", "300x200+900+550");
    ASSERT_FALSE(cover.id.empty());
    ASSERT_TRUE(moveOuterFrame(cover.id, *frame));
    std::optional<MonitorLine> blind = lineWhere([](const MonitorLine& l) { return l.blind; }, 10);
    ASSERT_TRUE(blind) << "no blind reading" << lastWords();
    expectMeetingOfThree(*blind);
    EXPECT_TRUE(blind->speakers.empty()) << blind->text;

    ASSERT_TRUE(desktop_.run({"xdotool", "windowmove", cover.id, "900", "550"}, 10));
    expectFollowingAgain();
  }

  monitor_->closeInput();
  EXPECT_EQ(monitor_->waitExit(10), 0) << monitor_->errorOutput();
  EXPECT_EQ(monitor_->errorOutput(), "");
}

// A second browser on the user's buses but on an X display of its own, which the user
// never sees, shows a meeting with more participants and a speaker: its window cannot
// be placed on the user's display, so its meeting is read blind and never wins over the
// one the user sees.
TEST_F(LinuxMeetPageTest, MeetingOfABrowserOnAnotherDisplayIsBlindAndNeverWins) {
  // Only its X server is used; it comes with a bus of its own, which nothing uses.
  PrivateXDesktop elsewhere;
  std::string error;
  ASSERT_TRUE(elsewhere.start(false, kStartWait, &error)) << error;
  PrivateBrowser other(desktop_);
  BrowserOptions options = pageOptions();
  options.display = elsewhere.display();
  options.profile = "elsewhere-profile";
  ASSERT_TRUE(other.startBrowser(kElsewhereUrl, &error, options)) << error;
  startMonitor();

  linuxdesk::AtspiAccessibility accessibility;
  ASSERT_TRUE(accessibility.isProcessTrusted()) << accessibility.connectError();
  accessibility.setMessagingTimeout(2.0);
  ASSERT_TRUE(waitUntil(
      [&] {
        std::optional<AXNode> area =
            webArea(accessibility, kElsewhereUrl, MeetReader::prunesNode, other.browserPid());
        return area && area->first(hasTile);
      },
      kStartWait))
      << "the other browser's meeting never came into its tree";
  double since = SystemClock().wallNow() * 1000;

  {
    SCOPED_TRACE("the meeting the user sees is the reading");
    std::vector<MonitorLine> lines = followSpeakers(3, kStartWait);
    ASSERT_FALSE(lines.empty()) << "no visible meeting reading" << lastWords();
    for (const MonitorLine& line : lines) {
      expectMeetingOfThree(line);
      if (line.at > since) {
        EXPECT_TRUE(followsPage(line)) << line.text;
      }
    }
    EXPECT_GT(lines.back().at, since) << "no line since the other meeting came";
  }

  std::string meetingWindow = windowTitled("Meeting abc-defg-hij", 10);
  ASSERT_FALSE(meetingWindow.empty());
  {
    SCOPED_TRACE("with the user's meeting minimized, the other one is read, blind");
    ASSERT_TRUE(desktop_.run({"xdotool", "windowminimize", meetingWindow}, 10));
    // Both blind: the one with more participants is chosen, its speaker withheld.
    std::optional<MonitorLine> blind =
        lineWhere([](const MonitorLine& l) { return l.blind && l.participants == 4; }, kStartWait);
    ASSERT_TRUE(blind) << "the other browser's meeting was not read blind" << lastWords();
    EXPECT_TRUE(blind->speakers.empty()) << blind->text;
    ASSERT_TRUE(desktop_.run({"xdotool", "windowactivate", meetingWindow}, 10));
    expectFollowingAgain();
  }

  monitor_->closeInput();
  EXPECT_EQ(monitor_->waitExit(10), 0) << monitor_->errorOutput();
  EXPECT_EQ(monitor_->errorOutput(), "");
}

}  // namespace
}  // namespace mervanto
