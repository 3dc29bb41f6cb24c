// Tests of the Parleyscope program with a Meet call in a browser, a Teams call and a
// Zoom call on one simulated desktop, checked line by line as the host sees them.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/simdesk/desktop_file.h"
#include "test-support/process_harness.h"
#include "test-support/test_directory.h"

namespace mervanto {
namespace {

using nlohmann::json;
using Tree = nlohmann::ordered_json;
using Names = std::vector<std::string>;

// Generous bound: the sanitizer build is slow and the machine may be busy.
constexpr double kWait = 10;

constexpr int32_t kChromePid = 501;
constexpr int32_t kTeamsPid = 601;
constexpr int32_t kZoomPid = 701;

// ---- Meet in a browser ------------------------------------------------------------

// The class names a Meet page uses for its tiles; the page renames them on redeploys.
struct MeetClasses {
  std::string tile = "dkjMxf";
  std::string selfTile = "aGWPv";
  std::string speaking = "kssMZb";
  std::string name = "zWGUib";
};

const MeetClasses kRenamed{"pTile", "pSelf", "pTalk", "pName"};

struct MeetTile {
  std::string name;
  bool self = false;
  bool speaking = false;
  std::optional<std::string> caption = std::nullopt;  // a second text, e.g. "Presenting"
};

Tree staticText(const std::string& text) {
  return {{"role", "AXStaticText"}, {"value", text}};
}

Tree meetTile(const MeetTile& t, const MeetClasses& c) {
  // The user's own tile is known by its class alone.
  Tree classes = Tree::array({t.self ? c.selfTile : c.tile});
  Tree children = Tree::array();
  children.push_back({{"role", "AXGroup"},
                      {"classes", {c.name}},
                      {"children", Tree::array({staticText(t.name)})}});
  if (t.speaking)
    children.push_back(
        {{"role", "AXGroup"}, {"classes", {c.speaking}}, {"description", "Speaking"}});
  if (t.caption) children.push_back(staticText(*t.caption));
  children.push_back({{"role", "AXButton"}, {"description", "More options for " + t.name}});
  return {{"role", "AXGroup"}, {"classes", classes}, {"children", children}};
}

Tree meetWindow(const std::vector<MeetTile>& tiles, const MeetClasses& c = {}) {
  Tree grid = Tree::array();
  for (const MeetTile& t : tiles)
    grid.push_back(meetTile(t, c));
  return {{"role", "AXWindow"},
          {"title", "Meet - abc-defg-hij - Google Chrome"},
          {"children",
           {{{"role", "AXWebArea"},
             {"url", "https://meet.google.com/abc-defg-hij"},
             {"children",
              {{{"role", "AXGroup"}, {"children", grid}},
               {{"role", "AXToolbar"},
                {"description", "Call controls"},
                {"children", {{{"role", "AXButton"}, {"description", "Leave call"}}}}}}}}}}};
}

Tree newsWindow() {
  return {{"role", "AXWindow"},
          {"title", "News - Google Chrome"},
          {"children",
           {{{"role", "AXWebArea"},
             {"url", "https://news.example.org/"},
             {"children", {staticText("Today's news")}}}}}};
}

// ---- Teams --------------------------------------------------------------------------

struct TeamsTile {
  std::string description;                          // the tile's own accessibility description
  std::optional<std::string> label = std::nullopt;  // the name label, when shown
  bool self = false;
  bool speaking = false;
};

Tree teamsTile(const TeamsTile& t) {
  Tree children = Tree::array();
  children.push_back(
      {{"role", "AXGroup"}, {"classes", {t.self ? "vdi-dynamic-occlusion" : "vdi-occlusion"}}});
  if (t.speaking) children.push_back({{"role", "AXGroup"}, {"classes", {"vdi-frame-occlusion"}}});
  if (t.label) {
    children.push_back({{"role", "AXGroup"},
                        {"classes", {"lpcCommonWeb-hoverTarget"}},
                        {"children", Tree::array({staticText(*t.label)})}});
  }
  return {{"role", "AXMenuItem"}, {"description", t.description}, {"children", children}};
}

Tree teamsWindow(const std::vector<TeamsTile>& tiles) {
  Tree stage = Tree::array();
  for (const TeamsTile& t : tiles)
    stage.push_back(teamsTile(t));
  return {
      {"role", "AXWindow"},
      {"title", "Weekly sync | Microsoft Teams"},
      {"children",
       {{{"role", "AXWebArea"},
         {"url", "https://teams.microsoft.com/v2/"},
         {"children", {{{"role", "AXGroup"}, {"description", "Stage"}, {"children", stage}}}}}}}};
}

TeamsTile teamsSelf(bool speaking = false) {
  return {"Myself video, Has context menu", std::nullopt, true, speaking};
}

// ---- Zoom ---------------------------------------------------------------------------

struct ZoomTile {
  std::string label;
  int width = 320;
  int height = 180;
};

Tree zoomWindow(const std::vector<ZoomTile>& tiles) {
  Tree gallery = Tree::array();
  for (const ZoomTile& t : tiles) {
    gallery.push_back(
        {{"role", "AXTabGroup"}, {"description", t.label}, {"size", {t.width, t.height}}});
  }
  return {{"role", "AXWindow"},
          {"title", "Zoom Meeting"},
          {"children",
           {{{"role", "AXGroup"}, {"description", "Video gallery"}, {"children", gallery}},
            {{"role", "AXButton"}, {"description", "Leave"}}}}};
}

// ---- The desktop --------------------------------------------------------------------

simdesk::SimWindow window(Tree tree, Rect frame, bool minimized = false) {
  simdesk::SimWindow w;
  w.frame = frame;
  w.minimized = minimized;
  w.tree = std::move(tree);
  return w;
}

// An application that, like the real ones, shows no web content until a switch is on.
simdesk::SimApplication webApp(int32_t pid, const char* bundleIdentifier,
                               std::vector<simdesk::SimWindow> windows) {
  simdesk::SimApplication app;
  app.pid = pid;
  app.bundleIdentifier = bundleIdentifier;
  app.launchTime = 1765870000;
  app.webContent.hiddenUntilSwitch = true;
  app.windows = std::move(windows);
  return app;
}

simdesk::DesktopDescription desktopOf(std::vector<simdesk::SimWindow> chrome,
                                      std::optional<Tree> teams, std::optional<Tree> zoom) {
  simdesk::DesktopDescription desktop;
  desktop.applications.push_back(webApp(kChromePid, "com.google.Chrome", std::move(chrome)));
  if (teams) {
    desktop.applications.push_back(
        webApp(kTeamsPid, "com.microsoft.teams2", {window(*teams, Rect{60, 60, 1100, 700})}));
  }
  if (zoom) {
    simdesk::SimApplication app;
    app.pid = kZoomPid;
    app.bundleIdentifier = "us.zoom.xos";
    app.windows.push_back(window(*zoom, Rect{120, 120, 1000, 640}));
    desktop.applications.push_back(app);
  }
  return desktop;
}

// The calls every test starts from: Bob speaks in Meet, Diego in Teams, Eve in Zoom.
Tree meetCall() {
  return meetWindow({{"Ana Souza", true}, {"Alice Martin"}, {"Bob Chen", false, true}});
}
Tree teamsCall() {
  return teamsWindow({teamsSelf(),
                      {"Diego Ramos, Unmuted, Has context menu", "Diego Ramos", false, true},
                      {"Novak, Petra, Muted, Has context menu"}});
}
Tree zoomCall() {
  return zoomWindow({{"Ana Souza (Host, me), Computer audio muted"},
                     {"Eve Park, Computer audio unmuted, Active speaker"},
                     {"Frank Li (Guest), Computer audio muted"}});
}

// ---- Readings as the host sees them -------------------------------------------------

json reading(const char* app, int participants, const Names& speakers, bool blind = false) {
  return {{"app", app},           {"blind", blind},     {"participants", participants},
          {"speakers", speakers}, {"truncated", false}, {"unnamed", 0}};
}

class ReadersProgramTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(simdesk::createEmptyDesktop(desk.path())); }

  void save(const simdesk::DesktopDescription& desktop) {
    ASSERT_TRUE(simdesk::saveDesktop(desk.path(), desktop));
  }

  void start(const std::vector<std::string>& arguments = {}) {
    std::vector<std::string> all{"--poll-interval-ms", "100"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    monitor = std::make_unique<ChildProcess>(
        PARLEYSCOPE_PATH, all,
        std::map<std::string, std::string>{{"MERVANTO_SIMDESK", desk.path()},
                                           {"TMPDIR", desk.path()}});
  }

  // The readings of the next line; null when none comes in time.
  json nextReadings() {
    auto line = monitor->readLine(kWait);
    if (!line) return json();
    json parsed = json::parse(*line, nullptr, false);
    return parsed.is_object() ? parsed["readings"] : json();
  }

  // Reads lines until one carries `expected`; answers the last readings seen otherwise.
  testing::AssertionResult awaitReadings(const json& expected) {
    json last;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(kWait);
    while (std::chrono::steady_clock::now() < deadline) {
      auto line = monitor->readLine(kWait);
      if (!line) break;
      last = json::parse(*line, nullptr, false)["readings"];
      if (last == expected) return testing::AssertionSuccess();
    }
    return testing::AssertionFailure()
           << "last readings " << last.dump() << "\nexpected " << expected.dump();
  }

  void stop() {
    monitor->closeInput();
    EXPECT_EQ(monitor->waitExit(kWait), 0);
  }

  TestDirectory desk;
  std::unique_ptr<ChildProcess> monitor;
};

TEST_F(ReadersProgramTest, ThreeCallsAreReadInOrderFollowChangesAndAnAppCanBeDropped) {
  save(desktopOf({window(meetCall(), Rect{0, 25, 1280, 800})}, teamsCall(), zoomCall()));
  start();
  // The web content is switched on before the first read, so the first line is complete.
  EXPECT_EQ(nextReadings(),
            json::array({reading("meet", 3, {"Bob Chen"}), reading("teams", 3, {"Diego Ramos"}),
                         reading("zoom", 3, {"Eve Park"})}));

  // New speakers everywhere: Alice and Bob in Meet; the user in Teams, which silences
  // Petra; Frank on Zoom's stage with no speaker phrase in any label.
  Tree meet = meetWindow({{"Ana Souza", true},
                          {"Alice Martin", false, true},
                          {"Bob Chen", false, true},
                          {"Carol Diaz"}});
  Tree teams =
      teamsWindow({teamsSelf(true),
                   {"Diego Ramos, Muted, Has context menu", "Diego Ramos"},
                   {"Novak, Petra, Unmuted, Has context menu", std::nullopt, false, true}});
  Tree zoom = zoomWindow({{"Frank Li (Guest), Computer audio unmuted", 960, 540},
                          {"Ana Souza (Host, me), Computer audio muted", 160, 90},
                          {"Eve Park, Computer audio muted", 160, 90}});
  save(desktopOf({window(meet, Rect{0, 25, 1280, 800})}, teams, zoom));
  json changed = json::array({reading("meet", 4, {"Alice Martin", "Bob Chen"}),
                              reading("teams", 3, {}), reading("zoom", 3, {"Frank Li"})});
  ASSERT_TRUE(awaitReadings(changed));

  // Only the Petra tile speaks once the user stops: her name is rebuilt from the
  // tile's description.
  teams = teamsWindow({teamsSelf(),
                       {"Diego Ramos, Muted, Has context menu", "Diego Ramos"},
                       {"Novak, Petra, Unmuted, Has context menu", std::nullopt, false, true}});
  save(desktopOf({window(meet, Rect{0, 25, 1280, 800})}, teams, zoom));
  changed[1] = reading("teams", 3, {"Novak, Petra"});
  ASSERT_TRUE(awaitReadings(changed));

  // Right after a line, so no keepalive can come first: the next line has no Zoom.
  ASSERT_TRUE(monitor->write("{\"apps\":[\"meet\",\"teams\"]}\n"));
  EXPECT_EQ(nextReadings(), json::array({changed[0], changed[1]}));
  stop();
}

struct StillDesktopCase {
  const char* what;
  simdesk::DesktopDescription desktop;
  json readings;
};

void PrintTo(const StillDesktopCase& c, std::ostream* out) {
  *out << c.what;
}

class StillDesktopTest : public ReadersProgramTest,
                         public testing::WithParamInterface<StillDesktopCase> {};

TEST_P(StillDesktopTest, FirstLineHoldsTheReadings) {
  save(GetParam().desktop);
  start();
  EXPECT_EQ(nextReadings(), GetParam().readings);
  stop();
}

INSTANTIATE_TEST_SUITE_P(
    Desktops, StillDesktopTest,
    testing::Values(
        // Nobody is marked speaking; the only other person must be the one talking.
        StillDesktopCase{
            "one-to-one calls name the remote participant as the speaker",
            desktopOf({window(meetWindow({{"Ana Souza", true}, {"Bob Chen"}}),
                              Rect{0, 25, 1280, 800})},
                      teamsWindow({teamsSelf(), {"Diego Ramos, Has context menu", "Diego Ramos"}}),
                      zoomWindow({{"Ana Souza (me), Computer audio unmuted"},
                                  {"Eve Park, Computer audio unmuted"}})),
            json::array({reading("meet", 2, {"Bob Chen"}), reading("teams", 2, {"Diego Ramos"}),
                         reading("zoom", 2, {"Eve Park"})})},
        // The visible window shows another site, so the reading comes from the
        // minimized one and its speakers are withheld.
        StillDesktopCase{"a minimized Meet window beside a visible news window is blind",
                         desktopOf({window(meetCall(), Rect{0, 25, 1280, 800}, true),
                                    window(newsWindow(), Rect{200, 100, 1000, 700})},
                                   std::nullopt, std::nullopt),
                         json::array({reading("meet", 3, {}, true)})}),
    [](const testing::TestParamInfo<StillDesktopCase>& param) {
      return param.index == 0 ? "OneToOne" : "MinimizedMeet";
    });

TEST_F(ReadersProgramTest, MarkersMakeRenamedClassesRecognisableAndAnEmptySetRestoresThem) {
  // Each marker matters: without the self-tile one the user's tile is not found,
  // without the name one Bob's two texts leave him unnamed.
  std::vector<MeetTile> tiles{
      {"Ana Souza", true}, {"Alice Martin", false, true}, {"Bob Chen", false, false, "Presenting"}};
  save(desktopOf({window(meetWindow(tiles, kRenamed), Rect{0, 25, 1280, 800})}, std::nullopt,
                 std::nullopt));
  start({"--apps", "meet"});
  // The page's content is on from the first poll, but no class of it is known.
  EXPECT_EQ(nextReadings(), json::array());

  ASSERT_TRUE(monitor->write(R"({"markers":{"meet.tile":["pTile"],"meet.selfTile":["pSelf"],)"
                             R"("meet.speaking":["pTalk"],"meet.name":["pName"]}})"
                             "\n"));
  json renamed = json::array({reading("meet", 3, {"Alice Martin"})});
  EXPECT_EQ(nextReadings(), renamed);

  ASSERT_TRUE(monitor->write("{\"markers\":{}}\n"));
  EXPECT_EQ(nextReadings(), json::array());
  // The built-in classes are back: the same call with them is read again.
  save(desktopOf({window(meetWindow(tiles), Rect{0, 25, 1280, 800})}, std::nullopt, std::nullopt));
  EXPECT_TRUE(awaitReadings(renamed));
  stop();
}

}  // namespace
}  // namespace mervanto
