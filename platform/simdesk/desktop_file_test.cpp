// Tests of the desktop and permissions files: defaults, round trips, malformed input.
#include "platform/simdesk/desktop_file.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/simdesk/switch_file.h"
#include "test-support/test_directory.h"

namespace mervanto::simdesk {
namespace {

SimApplication applicationWithPid(int32_t pid) {
  SimApplication app;
  app.pid = pid;
  return app;
}

TEST(DesktopFileTest, MinimalApplicationTakesTheDefaults) {
  std::string error;
  auto desktop = parseDesktop(R"({"applications": [{"pid": 7, "windows": [{}]}]})", &error);
  ASSERT_TRUE(desktop.has_value()) << error;
  ASSERT_EQ(desktop->applications.size(), 1u);
  const SimApplication& app = desktop->applications[0];
  SimApplication expected = applicationWithPid(7);
  expected.windows.emplace_back();
  EXPECT_EQ(app, expected);
  EXPECT_EQ(app.webContent.acceptedSwitches,
            (std::vector<std::string>{kManualAccessibility, kEnhancedUserInterface}));
  EXPECT_FALSE(app.webContent.hiddenUntilSwitch);
  EXPECT_EQ(desktop->accessibilityCallCost, 0);
  EXPECT_FALSE(desktop->windowListUnavailable);
}

TEST(DesktopFileTest, EveryMemberSurvivesARoundTrip) {
  DesktopDescription desktop;
  desktop.accessibilityCallCost = 0.0005;
  desktop.windowListUnavailable = true;
  desktop.otherWindows.push_back(
      SimOtherWindow{0, "Window Server", 25, Rect{0, 0, 1440, 24}, false, true});
  desktop.otherWindows.push_back(SimOtherWindow{});
  SimApplication app;
  app.pid = 501;
  app.bundleIdentifier = "com.example.browser";
  app.name = "Browser";
  app.bundlePath = "/Applications/Browser.app";
  app.executablePath = "/Applications/Browser.app/Contents/MacOS/Browser";
  app.parentPid = 1;
  app.launchTime = 1700000000.25;
  app.hidden = app.active = app.terminated = true;
  app.accessibilityCallCost = 0.001;
  app.fault = SimFault{-25204, 0.5};
  app.webContent = SimWebContent{
      true, {kManualAccessibility}, {{kManualAccessibility, -25204}}, {kEnhancedUserInterface}};
  SimWindow window;
  window.minimized = true;
  window.frame = Rect{1, 2, 3, 4};
  window.layer = 8;
  window.onScreen = false;
  window.windowServerBounds = Rect{5, 6, 7, 8};
  window.tree = nlohmann::ordered_json::parse(R"({"role": "AXWindow", "children": []})");
  app.windows.push_back(window);
  SimWindow fromFile;
  fromFile.treeFile = "trees/a.json";
  app.windows.push_back(fromFile);
  desktop.applications.push_back(app);

  std::string error;
  auto parsed = parseDesktop(serializeDesktop(desktop), &error);
  ASSERT_TRUE(parsed.has_value()) << error;
  EXPECT_EQ(*parsed, desktop);
}

struct MalformedCase {
  const char* text;
  const char* where;
  friend void PrintTo(const MalformedCase& c, std::ostream* os) { *os << c.text; }
};

class MalformedDesktopTest : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedDesktopTest, IsRefusedWithTheMemberNamed) {
  std::string error;
  EXPECT_FALSE(parseDesktop(GetParam().text, &error).has_value());
  EXPECT_NE(error.find(GetParam().where), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Members, MalformedDesktopTest,
    ::testing::Values(
        MalformedCase{"[1, 2]", "desktop"}, MalformedCase{"{", "JSON"},
        MalformedCase{R"({"applications": [{"name": "x"}]})", "applications[0].pid"},
        MalformedCase{R"({"applications": [{"pid": "7"}]})", "applications[0].pid"},
        MalformedCase{R"({"applications": [{"pid": 7, "hidden": 1}]})", "applications[0].hidden"},
        MalformedCase{R"({"applications": [{"pid": 7, "windows": [{"frame": [1, 2]}]}]})",
                      "applications[0].windows[0].frame"},
        MalformedCase{R"({"applications": [{"pid": 7, "webContent": {"acceptedSwitches": "x"}}]})",
                      "webContent.acceptedSwitches"},
        MalformedCase{R"({"applications": [{"pid": 7, "fault": {"delay": -1}}]})", "fault.delay"},
        MalformedCase{R"({"otherWindows": [{"layer": 1.5}]})", "otherWindows[0].layer"}));

TEST(PermissionsTest, UnlistedPermissionsAreGranted) {
  std::string error;
  auto permissions = parsePermissions(R"({"accessibility": false, "camera": true})", &error);
  ASSERT_TRUE(permissions.has_value()) << error;
  EXPECT_FALSE(permissions->granted(kAccessibilityPermission));
  EXPECT_TRUE(permissions->granted("camera"));
  EXPECT_TRUE(permissions->granted("microphone"));
  EXPECT_FALSE(parsePermissions(R"({"accessibility": "no"})", &error).has_value());
  EXPECT_NE(error.find("accessibility"), std::string::npos);
}

TEST(CreateEmptyDesktopTest, MakesAPrivateEmptyDesktopWithEverythingGranted) {
  TestDirectory base;
  std::string directory = base.file("desk");
  ASSERT_TRUE(createEmptyDesktop(directory));
  struct stat st {};
  ASSERT_EQ(::lstat(directory.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  std::string error;
  EXPECT_EQ(loadDesktop(directory, &error), DesktopDescription{});
  auto permissions = loadPermissions(directory, &error);
  ASSERT_TRUE(permissions.has_value());
  EXPECT_TRUE(permissions->granted(kAccessibilityPermission));
  EXPECT_EQ(permissions->values.count(kAccessibilityPermission), 1u);
}

TEST(CreateEmptyDesktopTest, ResetsAnExistingDesktopAndItsSwitches) {
  TestDirectory dir;
  DesktopDescription desktop;
  desktop.applications.push_back(applicationWithPid(3));
  ASSERT_TRUE(saveDesktop(dir.path(), desktop));
  ASSERT_TRUE(savePermissions(dir.path(), Permissions{{{kAccessibilityPermission, false}}, {}}));
  ASSERT_TRUE(recordSwitchWrite(dir.path(), AppInstance{3, std::nullopt, std::nullopt},
                                kManualAccessibility, true));

  ASSERT_TRUE(createEmptyDesktop(dir.path()));
  std::string error;
  EXPECT_TRUE(loadDesktop(dir.path(), &error)->applications.empty());
  EXPECT_TRUE(loadPermissions(dir.path(), &error)->granted(kAccessibilityPermission));
  EXPECT_TRUE(loadSwitches(dir.path()).empty());
}

TEST(LoadDesktopTest, MissingFileIsAnEmptyDesktopAndALinkIsNotFollowed) {
  TestDirectory dir;
  std::string error;
  EXPECT_EQ(loadDesktop(dir.path(), &error), DesktopDescription{});

  TestDirectory elsewhere;
  DesktopDescription planted;
  planted.applications.push_back(applicationWithPid(66));
  ASSERT_TRUE(saveDesktop(elsewhere.path(), planted));
  ASSERT_EQ(::symlink(elsewhere.file(kDesktopFile).c_str(), dir.file(kDesktopFile).c_str()), 0);
  EXPECT_EQ(loadDesktop(dir.path(), &error), DesktopDescription{});
}

}  // namespace
}  // namespace mervanto::simdesk
