// Tests of the Panespotter program on a private X desktop (MERVANTO_PLATFORM=linux):
// a window of the settings application's class, moved, resized, put behind another
// application's window or covered by one entirely, and closed with the X tools. The
// settings window is the X test window program's: most tests run the program built
// with that program as GNOME Settings' (TEST_SETTINGS_PANESPOTTER_PATH); to the
// program itself (PANESPOTTER_PATH) it is another program's window.
#include <stdlib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>

#include "test-support/x11_test_windows.h"

namespace mervanto {
namespace {

using nlohmann::json;

// Generous bounds: the sanitizer build is slow and the machine may be busy.
constexpr double kLineWait = 10;
constexpr double kExitWait = 10;
// Long enough for several polls of 0.2 seconds.
constexpr double kQuietWait = 1.0;

json placed(const Rect& frame) {
  return {{"visible", true},
          {"x", frame.x},
          {"y", frame.y},
          {"width", frame.width},
          {"height", frame.height}};
}

const json kHidden = {{"visible", false}, {"x", 0.0}, {"y", 0.0}, {"width", 0.0}, {"height", 0.0}};

class PanespotterLinuxTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(desktop.start(true, 20, &error)) << error;
  }

  X11TestWindow open(const std::string& instance, const std::string& className,
                     const std::string& geometry) {
    X11TestWindow window =
        openTestWindow(desktop, X11_TEST_WINDOW_PATH, instance, className, geometry);
    EXPECT_FALSE(window.id.empty()) << className << " did not open";
    return window;
  }

  std::unique_ptr<ChildProcess> start(const std::string& program = TEST_SETTINGS_PANESPOTTER_PATH) {
    auto environment = desktop.environment();
    environment["MERVANTO_PLATFORM"] = "linux";
    return std::make_unique<ChildProcess>(program, std::vector<std::string>{}, environment);
  }

  bool tool(const std::vector<std::string>& command) {
    return desktop.run(command, kLineWait).has_value();
  }

  // The settings window's outer frame once the window manager has it at `x`, `y`.
  Rect frameAt(const std::string& id, double x, double y) {
    std::optional<Rect> frame;
    waitUntil(
        [&] {
          frame = outerFrameOf(desktop, id);
          return frame && frame->x == x && frame->y == y;
        },
        kLineWait);
    EXPECT_TRUE(frame) << "no frame for " << id;
    return frame.value_or(Rect{});
  }

  static json parse(const std::optional<std::string>& line) {
    EXPECT_TRUE(line.has_value());
    return line ? json::parse(*line, nullptr, false) : json();
  }

  PrivateXDesktop desktop;
};

TEST_F(PanespotterLinuxTest, FollowsTheSettingsWindowUntilItCloses) {
  X11TestWindow settings = open("gnome-control-center", "Gnome-control-center", "500x400+200+150");
  // Mapped comes a moment before active.
  ASSERT_TRUE(waitUntilActive(desktop, settings.id, kLineWait));
  auto panespotter = start();
  // The frame holds the window manager's decorations.
  Rect frame = frameAt(settings.id, 200, 150);
  EXPECT_GT(frame.height, 400);
  EXPECT_EQ(parse(panespotter->readLine(kLineWait)), placed(frame));
  EXPECT_EQ(panespotter->readLine(kQuietWait), std::nullopt);

  ASSERT_TRUE(tool({"xdotool", "windowmove", settings.id, "300", "180"}));
  EXPECT_EQ(parse(panespotter->readLine(kLineWait)), placed(frameAt(settings.id, 300, 180)));
  ASSERT_TRUE(tool({"wmctrl", "-i", "-r", settings.id, "-e", "0,40,60,640,480"}));
  Rect resized = frameAt(settings.id, 40, 60);
  // A move and a resize may come as one change or as two.
  json line = parse(panespotter->readLine(kLineWait));
  if (line != placed(resized)) line = parse(panespotter->readLine(kLineWait));
  EXPECT_EQ(line, placed(resized));

  // Another application's window in front, beside it: the settings application is
  // in the background.
  X11TestWindow editor = open("editor", "Editor", "300x200+900+500");
  EXPECT_EQ(parse(panespotter->readLine(kLineWait)), kHidden);
  ASSERT_TRUE(tool({"wmctrl", "-i", "-a", settings.id}));
  EXPECT_EQ(parse(panespotter->readLine(kLineWait)), placed(resized));

  // Covered entirely by another application's window, the settings window is still
  // there: hidden, not closed, and placed again once raised.
  X11TestWindow cover = open("cover", "Cover", "1280x800+0+0");
  EXPECT_EQ(parse(panespotter->readLine(kLineWait)), kHidden);
  EXPECT_EQ(panespotter->readLine(kQuietWait), std::nullopt);
  ASSERT_TRUE(tool({"wmctrl", "-i", "-a", settings.id}));
  EXPECT_EQ(parse(panespotter->readLine(kLineWait)), placed(resized));

  settings.process.reset();
  EXPECT_EQ(panespotter->waitExit(kExitWait), 0);
  EXPECT_EQ(panespotter->readToEnd(kLineWait), "");
}

// A window of another class is not the settings window, whatever its name.
TEST_F(PanespotterLinuxTest, OnlyTheSettingsApplicationsClassCounts) {
  X11TestWindow lookalike = open("gnome-control-center", "gnome-control-center", "500x400+200+150");
  auto panespotter = start();
  EXPECT_EQ(parse(panespotter->readLine(kLineWait)), kHidden);
  EXPECT_EQ(panespotter->readLine(kQuietWait), std::nullopt);
}

// To the program itself the test window program is no settings program: its window of
// GNOME Settings' class is not reported.
TEST_F(PanespotterLinuxTest, AnotherProgramsWindowOfTheSettingsClassIsNotReported) {
  X11TestWindow impostor = open("gnome-control-center", "Gnome-control-center", "500x400+200+150");
  ASSERT_TRUE(waitUntilActive(desktop, impostor.id, kLineWait));
  auto panespotter = start(PANESPOTTER_PATH);
  EXPECT_EQ(parse(panespotter->readLine(kLineWait)), kHidden);
  EXPECT_EQ(panespotter->readLine(kQuietWait), std::nullopt);
}

// A window of the settings class is the settings program's only when the program
// behind the window's connection is the settings program and the window names no
// other process.
TEST_F(PanespotterLinuxTest, OnlyTheSettingsProgramsOwnWindowIsTheSettingsWindow) {
  // The settings program's file under another name is another program.
  std::string copy = desktop.root() + "/impostor";
  std::filesystem::copy_file(X11_TEST_WINDOW_PATH, copy);
  std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
  // The settings program with its window minimised: a window naming its process is
  // not one of its windows.
  X11TestWindow settingsProcess =
      open("gnome-control-center", "Gnome-control-center", "300x200+900+500");
  ASSERT_TRUE(tool({"xdotool", "windowminimize", settingsProcess.id}));
  ASSERT_TRUE(waitUntil(
      [&] {
        auto state = desktop.run({"xprop", "-id", settingsProcess.id, "_NET_WM_STATE"}, kLineWait);
        return state && state->find("_NET_WM_STATE_HIDDEN") != std::string::npos;
      },
      kLineWait));
  // A process that is not the window's.
  ChildProcess other("/bin/sleep", {"60"});
  struct Case {
    const char* what;
    std::string program;
    std::vector<std::string> options;
  };
  const Case cases[] = {
      {"another program", copy, {}},
      {"another program naming the settings program's process",
       copy,
       {"--pid", std::to_string(settingsProcess.process->pid())}},
      {"the settings program naming another process",
       X11_TEST_WINDOW_PATH,
       {"--pid", std::to_string(other.pid())}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    X11TestWindow window = openTestWindow(desktop, c.program, "gnome-control-center",
                                          "Gnome-control-center", "500x400+200+150", c.options);
    ASSERT_FALSE(window.id.empty());
    ASSERT_TRUE(waitUntilActive(desktop, window.id, kLineWait));
    auto panespotter = start();
    EXPECT_EQ(parse(panespotter->readLine(kLineWait)), kHidden);
    EXPECT_EQ(panespotter->readLine(kQuietWait), std::nullopt);
  }
}

// A window's class is what it is now: a window that takes the settings class is the
// settings window from then on, and one that drops it is gone as a settings window.
TEST_F(PanespotterLinuxTest, AWindowThatChangesItsClass) {
  X11TestWindow window = open("editor", "Editor", "500x400+200+150");
  ASSERT_TRUE(waitUntilActive(desktop, window.id, kLineWait));
  auto panespotter = start();
  EXPECT_EQ(parse(panespotter->readLine(kLineWait)), kHidden);
  ASSERT_TRUE(tool({"xdotool", "set_window", "--classname", "gnome-control-center", "--class",
                    "Gnome-control-center", window.id}));
  EXPECT_EQ(parse(panespotter->readLine(kLineWait)), placed(frameAt(window.id, 200, 150)));
  ASSERT_TRUE(
      tool({"xdotool", "set_window", "--classname", "editor", "--class", "Editor", window.id}));
  EXPECT_EQ(panespotter->waitExit(kExitWait), 0);
  EXPECT_EQ(panespotter->readToEnd(kLineWait), "");
}

}  // namespace
}  // namespace mervanto
