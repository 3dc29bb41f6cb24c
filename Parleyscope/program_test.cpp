// Tests of the Parleyscope program, started on a temporary simulated desktop and
// driven over its pipes as the host drives it.
#include <signal.h>

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>

#include "platform/simdesk/desktop_file.h"
#include "test-support/process_harness.h"
#include "test-support/test_directory.h"

namespace mervanto {
namespace {

using nlohmann::json;

// Generous bounds: the sanitizer build is slow and the machine may be busy.
constexpr double kLineWait = 10;
constexpr double kExitWait = 10;

class ParleyscopeProgramTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(simdesk::createEmptyDesktop(desk.path())); }

  std::unique_ptr<ChildProcess> start(const std::vector<std::string>& arguments) {
    return std::make_unique<ChildProcess>(
        PARLEYSCOPE_PATH, arguments,
        std::map<std::string, std::string>{{"MERVANTO_SIMDESK", desk.path()},
                                           {"TMPDIR", desk.path()}});
  }

  void setAccessibility(bool granted) {
    simdesk::Permissions permissions;
    permissions.values[simdesk::kAccessibilityPermission] = granted;
    ASSERT_TRUE(simdesk::savePermissions(desk.path(), permissions));
  }

  static json parse(const std::optional<std::string>& line) {
    EXPECT_TRUE(line.has_value());
    return line ? json::parse(*line, nullptr, false) : json();
  }

  TestDirectory desk;
};

TEST_F(ParleyscopeProgramTest, FirstLineAtFirstPollThenSilenceUntilTheKeepalive) {
  auto monitor = start({"--poll-interval-ms", "100"});
  auto first = monitor->readLine(kLineWait);
  ASSERT_TRUE(first);
  // Compact, keys sorted, nothing but the three members.
  EXPECT_EQ(first->rfind("{\"at\":", 0), 0u) << *first;
  EXPECT_NE(first->find(",\"pollMs\":"), std::string::npos);
  EXPECT_EQ(first->substr(first->size() - 15), ",\"readings\":[]}");
  json line = json::parse(*first);
  ASSERT_TRUE(line["at"].is_number_integer());
  ASSERT_TRUE(line["pollMs"].is_number_integer());
  EXPECT_GE(line["pollMs"].get<long long>(), 0);

  // Nothing changes on the desktop, so the next line is the keepalive, about five
  // seconds after the first; about fifty polls ran in between without a line.
  json keepalive = parse(monitor->readLine(kLineWait));
  long long gap = keepalive["at"].get<long long>() - line["at"].get<long long>();
  EXPECT_GE(gap, 4900);
  EXPECT_LT(gap, 8000);
  EXPECT_EQ(keepalive["readings"], json::array());
}

enum class Ending { closeInput, sigterm, sigint };

class ProgramEndingTest : public ParleyscopeProgramTest,
                          public testing::WithParamInterface<Ending> {};

TEST_P(ProgramEndingTest, EndsWithStatusZero) {
  auto monitor = start({"--poll-interval-ms", "100"});
  ASSERT_TRUE(monitor->readLine(kLineWait));
  switch (GetParam()) {
    case Ending::closeInput:
      monitor->closeInput();
      break;
    case Ending::sigterm:
      monitor->signal(SIGTERM);
      break;
    case Ending::sigint:
      monitor->signal(SIGINT);
      break;
  }
  EXPECT_EQ(monitor->waitExit(kExitWait), 0);
  EXPECT_EQ(monitor->errorOutput(), "");
}

INSTANTIATE_TEST_SUITE_P(Endings, ProgramEndingTest,
                         testing::Values(Ending::closeInput, Ending::sigterm, Ending::sigint));

TEST_F(ParleyscopeProgramTest, ClosedOutputEndsWithStatusZero) {
  auto monitor = start({"--poll-interval-ms", "100"});
  monitor->closeOutput();
  EXPECT_EQ(monitor->waitExit(kExitWait), 0);
}

TEST_F(ParleyscopeProgramTest, MissingPermissionAtStartExitsTwoWithTheMessage) {
  setAccessibility(false);
  auto monitor = start({});
  EXPECT_EQ(monitor->waitExit(kExitWait), 2);
  EXPECT_EQ(monitor->errorOutput(), "Accessibility permission is required\n");
  EXPECT_FALSE(monitor->readLine(0.5));
}

TEST_F(ParleyscopeProgramTest, PermissionRevokedWhileRunningExitsTwoSilently) {
  auto monitor = start({"--poll-interval-ms", "100"});
  ASSERT_TRUE(monitor->readLine(kLineWait));
  setAccessibility(false);
  EXPECT_EQ(monitor->waitExit(kExitWait), 2);
  EXPECT_EQ(monitor->errorOutput(), "");
}

TEST_F(ParleyscopeProgramTest, HostileInputIsIgnoredAndTheMonitorKeepsRunning) {
  auto monitor = start({"--poll-interval-ms", "100", "--apps"});
  ASSERT_TRUE(monitor->readLine(kLineWait));
  std::vector<std::string> inputs = {
      "not json\n",
      "\xff\xfe\x00garbage\n",
      std::string(200000, '{') + "\n",
      std::string(30000, '[') + std::string(30000, ']') + "\n",
      std::string(100000, 'x'),  // over-long and unterminated: discarded
      "\n{\"apps\":",            // a command split across writes
      "[]}\n{\"apps\":[\"meet\"]}\n{\"markers\":{\"tile\":[\"abc\"]}}\n",
      "{\"apps\":null}\n",
  };
  for (const auto& input : inputs)
    ASSERT_TRUE(monitor->write(input));
  EXPECT_FALSE(monitor->waitExit(0.5)) << "the monitor ended on bad input";
  // Still polling and writing.
  json keepalive = parse(monitor->readLine(kLineWait));
  EXPECT_EQ(keepalive["readings"], json::array());
  monitor->closeInput();
  EXPECT_EQ(monitor->waitExit(kExitWait), 0);
}

TEST_F(ParleyscopeProgramTest, UnusableOptionsFallBackAndTheMonitorRuns) {
  auto monitor = start({"--poll-interval-ms", "abc", "--apps", "skype", "extra"});
  json line = parse(monitor->readLine(kLineWait));
  EXPECT_EQ(line["readings"], json::array());
  monitor->closeInput();
  EXPECT_EQ(monitor->waitExit(kExitWait), 0);
}

TEST_F(ParleyscopeProgramTest, DumpOfAnEmptyDesktopIsAnEmptyObject) {
  auto monitor = start({"--dump"});
  EXPECT_EQ(monitor->waitExit(kExitWait), 0);
  EXPECT_EQ(monitor->readToEnd(kLineWait), "{}");
}

TEST_F(ParleyscopeProgramTest, DumpWritesTheTreesOfTheChosenApps) {
  simdesk::DesktopDescription desktop;
  simdesk::SimApplication zoom;
  zoom.pid = 4242;
  zoom.bundleIdentifier = "us.zoom.xos";
  simdesk::SimWindow window;
  window.frame = Rect{10, 20, 800, 600};
  window.tree = nlohmann::ordered_json{
      {"role", "AXWindow"},
      {"title", "Zoom  Meeting"},
      {"children", {{{"role", "AXButton"}, {"description", "Mute"}, {"size", {40, 20}}}}}};
  zoom.windows.push_back(window);
  desktop.applications.push_back(zoom);
  simdesk::SimApplication safari;
  safari.pid = 4343;
  safari.bundleIdentifier = "com.apple.Safari";
  safari.windows.push_back(window);
  desktop.applications.push_back(safari);
  ASSERT_TRUE(simdesk::saveDesktop(desk.path(), desktop));

  auto monitor = start({"--dump", "--apps", "zoom"});
  ASSERT_EQ(monitor->waitExit(kExitWait), 0);
  std::string text = monitor->readToEnd(kLineWait);
  ASSERT_FALSE(text.empty());
  EXPECT_NE(text.back(), '\n');
  json document = json::parse(text, nullptr, false);
  ASSERT_FALSE(document.is_discarded()) << text;
  ASSERT_EQ(document.size(), 1u);
  const json& root = document["us.zoom.xos"][0];
  EXPECT_EQ(root["title"], "Zoom Meeting");
  EXPECT_EQ(root["size"], json({800.0, 600.0}));
  EXPECT_EQ(root["children"][0]["description"], "Mute");
  EXPECT_EQ(root["children"][0]["size"], json({40.0, 20.0}));
}

}  // namespace
}  // namespace mervanto
