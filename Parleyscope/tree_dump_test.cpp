// Tests of the tree dump.
#include "Parleyscope/tree_dump.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "test-support/fake_accessibility.h"

namespace mervanto {
namespace {

using nlohmann::json;

class RecordingPreparer : public WebAccessibilityPreparer {
 public:
  void prepare(const RunningApplication& application, MeetingApp app) override {
    prepared.emplace_back(application.pid, app);
  }
  std::vector<std::pair<int32_t, MeetingApp>> prepared;
};

// Prunes every node whose role is "AXWebArea" and whose url is not a meeting.
class PruningReader : public MeetingReader {
 public:
  std::optional<MeetingReading> read(const AXNode&) override { return std::nullopt; }
  bool prune(const AXNode& node) const override {
    return node.role == "AXWebArea" && node.url.rfind("https://meet.", 0) != 0;
  }
};

class TreeDumpTest : public testing::Test {
 protected:
  RunningApplication app(int32_t pid, const char* bundle) {
    RunningApplication a;
    a.pid = pid;
    a.bundleIdentifier = bundle;
    return a;
  }

  json dump(const MeetingAppSet& apps, TreeDumpLimits limits = {}) {
    std::string text = dumpTrees(apps, services, readers, &preparer, limits);
    EXPECT_FALSE(text.empty());
    EXPECT_NE(text.back(), '\n');
    return json::parse(text);
  }

  FakeClock clock;
  FakeAccessibility fake{clock};
  MonitorServices services{fake, fake, fake, clock};
  PruningReader pruning;
  MeetingReaders readers{&pruning, nullptr, nullptr};
  RecordingPreparer preparer;
};

TEST_F(TreeDumpTest, NodeJsonHasEveryKeyAndSizeOnlyWhenKnown) {
  AXNode node;
  node.role = "AXGroup";
  node.classes = {"a", "b"};
  AXNode child;
  child.size = Size{10, 20};
  node.children.push_back(child);
  json object = nodeJson(node);
  for (const char* key : {"role", "subrole", "title", "description", "value", "identifier", "url",
                          "classes", "children"}) {
    EXPECT_TRUE(object.contains(key)) << key;
  }
  EXPECT_FALSE(object.contains("size"));
  EXPECT_EQ(object["classes"], json({"a", "b"}));
  EXPECT_EQ(object["children"][0]["size"], json({10.0, 20.0}));
  EXPECT_EQ(object["children"][0]["children"], json::array());
}

TEST_F(TreeDumpTest, ZoomOnlyWithSizesOnEveryNode) {
  auto chrome = fake.addApplication(app(10, "com.google.Chrome"));
  fake.addWindow(chrome, false, Rect{0, 0, 100, 100}, {{"AXRole", "AXWindow"}});
  auto zoom = fake.addApplication(app(20, "us.zoom.xos"));
  auto window = fake.addWindow(zoom, false, Rect{0, 0, 800, 600},
                               {{"AXRole", "AXWindow"}, {"AXSize", Size{800, 600}}});
  fake.addChild(window, {{"AXRole", "AXButton"}, {"AXSize", Size{40, 20}}});

  json document = dump({MeetingApp::zoom});
  ASSERT_EQ(document.size(), 1u);
  const json& windows = document["us.zoom.xos"];
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(windows[0]["size"], json({800.0, 600.0}));
  EXPECT_EQ(windows[0]["children"][0]["size"], json({40.0, 20.0}));
  EXPECT_TRUE(preparer.prepared.empty());
}

TEST_F(TreeDumpTest, BrowsersArePreparedGivenTimeAndPrunedOutsideMeetings) {
  auto chrome = fake.addApplication(app(10, "com.google.Chrome"));
  auto window = fake.addWindow(chrome, false, Rect{0, 0, 100, 100}, {{"AXRole", "AXWindow"}});
  auto other = fake.addChild(window, {{"AXRole", "AXWebArea"}, {"AXURL", AXUrl{"https://x.org/"}}});
  fake.addChild(other, {{"AXRole", "AXStaticText"}});
  auto meet = fake.addChild(
      window, {{"AXRole", "AXWebArea"}, {"AXURL", AXUrl{"https://meet.example/abc"}}});
  fake.addChild(meet, {{"AXRole", "AXStaticText"}, {"AXValue", "Alice"}});
  double before = clock.now();

  json document = dump({MeetingApp::meet});
  EXPECT_GE(clock.now() - before, 1.0);
  EXPECT_EQ(preparer.prepared,
            (std::vector<std::pair<int32_t, MeetingApp>>{{10, MeetingApp::meet}}));
  const json& root = document["com.google.Chrome"][0];
  EXPECT_EQ(root["children"][0]["children"], json::array());
  EXPECT_EQ(root["children"][1]["children"][0]["value"], "Alice");
  // Nodes of other apps carry no size.
  EXPECT_FALSE(root.contains("size"));
}

TEST_F(TreeDumpTest, OneBudgetForAllWindowsOfAnApplication) {
  auto zoom = fake.addApplication(app(20, "us.zoom.xos"));
  for (int w = 0; w < 2; ++w) {
    auto window = fake.addWindow(zoom, false, std::nullopt, {{"AXRole", "AXWindow"}});
    fake.addChild(window, {{"AXRole", "AXButton"}});
  }
  TreeDumpLimits limits;
  limits.nodesPerApplication = 3;
  json windows = dump({MeetingApp::zoom}, limits)["us.zoom.xos"];
  ASSERT_EQ(windows.size(), 2u);
  EXPECT_EQ(windows[0]["children"].size(), 1u);
  EXPECT_EQ(windows[1]["children"].size(), 0u);  // only its root was left in the budget
}

TEST_F(TreeDumpTest, ApplicationsWithTheSameIdentifierShareItsArrayInListOrder) {
  auto first = fake.addApplication(app(20, "com.google.Chrome"));
  fake.addWindow(first, false, std::nullopt, {{"AXTitle", "meeting"}});
  fake.addWindow(first, false, std::nullopt, {{"AXTitle", "news"}});
  // Another profile of the same browser, then one without a readable window.
  auto second = fake.addApplication(app(21, "com.google.Chrome"));
  fake.addWindow(second, false, std::nullopt, {{"AXTitle", "mail"}});
  fake.addApplication(app(22, "com.google.Chrome"));
  json windows = dump({MeetingApp::meet})["com.google.Chrome"];
  ASSERT_EQ(windows.size(), 3u);
  EXPECT_EQ(windows[0]["title"], "meeting");
  EXPECT_EQ(windows[1]["title"], "news");
  EXPECT_EQ(windows[2]["title"], "mail");
}

TEST_F(TreeDumpTest, OneProcessDumpsAsItAlwaysDid) {
  auto chrome = fake.addApplication(app(10, "com.google.Chrome"));
  fake.addWindow(chrome, false, std::nullopt, {{"AXRole", "AXWindow"}, {"AXTitle", "Meet"}});
  EXPECT_EQ(dumpTrees({MeetingApp::meet}, services, readers, &preparer),
            R"({
  "com.google.Chrome": [
    {
      "children": [],
      "classes": [],
      "description": "",
      "identifier": "",
      "role": "AXWindow",
      "subrole": "",
      "title": "Meet",
      "url": "",
      "value": ""
    }
  ]
})");
}

TEST_F(TreeDumpTest, BrowsersWithoutAWindowAreNotWaitedFor) {
  // Not on the accessibility bus, say: nothing to read, so no web content to wait for.
  fake.addApplication(app(10, "com.google.Chrome"));
  fake.addApplication(app(11, "org.chromium.Chromium"));
  double before = clock.now();
  json document = dump({MeetingApp::meet});
  EXPECT_EQ(clock.now(), before);
  EXPECT_EQ(preparer.prepared.size(), 2u) << "each is still switched on";
  EXPECT_EQ(document,
            json({{"com.google.Chrome", json::array()}, {"org.chromium.Chromium", json::array()}}));
}

TEST_F(TreeDumpTest, ApplicationsWithoutWindowsAndTerminatedOnesAreListed) {
  RunningApplication teams = app(30, "com.microsoft.teams2");
  teams.terminated = true;
  fake.addApplication(teams);
  fake.addApplication(app(40, "com.apple.Safari"));
  json document = dump({MeetingApp::meet, MeetingApp::teams, MeetingApp::zoom});
  EXPECT_EQ(document, json({{"com.microsoft.teams2", json::array()}}));
}

TEST_F(TreeDumpTest, NothingRunningGivesAnEmptyObject) {
  EXPECT_EQ(dumpTrees({MeetingApp::meet}, services, readers, &preparer), "{}");
}

}  // namespace
}  // namespace mervanto
