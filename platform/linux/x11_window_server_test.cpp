// Tests of the X window list and workspace on a private X desktop, with windows of a
// test program moved, stacked and minimised by the window manager and the X tools.
#include "platform/linux/x11_window_server.h"

#include <stdlib.h>

#include <gtest/gtest.h>

#include "platform/linux/x11_display.h"
#include "platform/linux/x11_workspace.h"
#include "platform/proc_processes.h"
#include "test-support/x11_test_windows.h"

namespace mervanto::linuxdesk {
namespace {

// Generous: the sanitizer build is slow and the machine may be busy.
constexpr double kWait = 10;
constexpr uint32_t kOnScreen = kWindowListOptionOnScreenOnly;
const CoveredWindowRule kAnyCovered = [](const X11Window&) { return true; };

class X11WindowServerTest : public testing::Test {
 protected:
  void start(bool windowManager) {
    std::string error;
    ASSERT_TRUE(desktop.start(windowManager, 20, &error)) << error;
    // The display the list reads is this process's own DISPLAY.
    ::setenv("DISPLAY", desktop.display().c_str(), 1);
  }

  X11TestWindow open(const std::string& instance, const std::string& className,
                     const std::string& geometry, const std::vector<std::string>& options = {}) {
    X11TestWindow window =
        openTestWindow(desktop, X11_TEST_WINDOW_PATH, instance, className, geometry, options);
    EXPECT_FALSE(window.id.empty())
        << className << " did not open: " << window.process->errorOutput();
    return window;
  }

  std::vector<WindowListEntry> list(uint32_t options) {
    return server.copyWindowList(options).value_or(std::vector<WindowListEntry>{});
  }

  // Waits until the list has exactly the owner names `names`, front to back.
  bool listBecomes(uint32_t options, const std::vector<std::string>& names) {
    return waitUntil([&] { return ownerNames(list(options)) == names; }, kWait);
  }

  static std::vector<std::string> ownerNames(const std::vector<WindowListEntry>& entries) {
    std::vector<std::string> names;
    for (const WindowListEntry& entry : entries)
      names.push_back(entry.ownerName.value_or("(none)"));
    return names;
  }

  bool tool(const std::vector<std::string>& command) {
    return desktop.run(command, kWait).has_value();
  }

  PrivateXDesktop desktop;
  X11Display display;
  // Every covered window counts as off screen, whatever its owner.
  X11WindowServer server{display, [](const X11Window&) { return true; }};
  // Every window read with its connection's pid, for the workspace.
  X11ClassWindows everyWindow{[](const auto&, const auto&) { return true; }};
  ProcProcesses processes;
  // The test window program is GNOME Settings' program.
  SettingsWindowRule settingsRule{
      {{"gnome-control-center", "Gnome-control-center", {X11_TEST_WINDOW_PATH}}}, processes};
  // Only the windows of the settings class, and the active one.
  X11ClassWindows settingsWindows{[this](const auto& instanceName, const auto& className) {
    return settingsRule.hasSettingsClass(instanceName, className);
  }};

  // The ids of the windows `settingsWindows` reads now, bottom to top.
  std::vector<uint32_t> settingsWindowIds() {
    std::vector<uint32_t> ids;
    if (auto snapshot = settingsWindows.snapshot()) {
      for (const X11Window& window : snapshot->bottomToTop)
        ids.push_back(window.id);
    }
    return ids;
  }

  bool gone(const X11TestWindow& window) {
    return waitUntil([&] { return !desktop.run({"xwininfo", "-id", window.id}, kWait); }, kWait);
  }

  static uint32_t idOf(const X11TestWindow& window) {
    return static_cast<uint32_t>(std::stoul(window.id, nullptr, 16));
  }
};

// Owners (the window's own pid, or the connection's when it names none), class
// names, the normal layer and the outer frame with the decorations, front to back.
TEST_F(X11WindowServerTest, ClientWindowsFrontToBackWithOwnersAndOuterFrames) {
  start(true);
  X11TestWindow editor = open("editor", "Editor", "400x300+100+100");
  X11TestWindow terminal = open("xterm", "XTerm", "300x200+600+150", {"--no-pid"});
  ASSERT_TRUE(listBecomes(kOnScreen, {"XTerm", "Editor"}));

  // The frame holds a title bar: it is taller than the window the program made.
  std::optional<Rect> editorFrame;
  std::optional<Rect> terminalFrame;
  EXPECT_TRUE(waitUntil(
      [&] {
        editorFrame = outerFrameOf(desktop, editor.id);
        terminalFrame = outerFrameOf(desktop, terminal.id);
        return editorFrame && terminalFrame && editorFrame->height > 300 &&
               terminalFrame->height > 200;
      },
      kWait));
  ASSERT_TRUE(editorFrame && terminalFrame);
  EXPECT_GT(editorFrame->height, 300);
  std::vector<WindowListEntry> expected{
      {terminal.process->pid(), "XTerm", 0, terminalFrame},
      {editor.process->pid(), "Editor", 0, editorFrame},
  };
  EXPECT_EQ(list(kOnScreen), expected);
  // The editor's own area is the window it made, inside the frame; by it the frame is
  // found again.
  auto snapshot = display.snapshot();
  ASSERT_TRUE(snapshot);
  std::optional<Rect> editorArea;
  std::optional<std::string> editorTitle;
  for (const X11Window& window : snapshot->bottomToTop) {
    if (window.pid != editor.process->pid()) continue;
    editorArea = window.area;
    editorTitle = window.title;
  }
  ASSERT_TRUE(editorArea);
  EXPECT_EQ(editorTitle, "Editor");
  EXPECT_EQ(editorArea->width, 400);
  EXPECT_EQ(editorArea->height, 300);
  EXPECT_GT(editorArea->y, editorFrame->y);
  EXPECT_EQ(placementOf(*snapshot, editor.process->pid(), *editorArea, "", kAnyCovered),
            (X11WindowPlacement{*editorFrame, true}));

  // Activating the editor raises it.
  ASSERT_TRUE(tool({"wmctrl", "-i", "-a", editor.id}));
  EXPECT_TRUE(listBecomes(kOnScreen, {"Editor", "XTerm"}));
  ASSERT_TRUE(tool({"xdotool", "windowmove", editor.id, "20", "30"}));
  EXPECT_TRUE(waitUntil(
      [&] {
        auto entries = list(kOnScreen);
        return !entries.empty() && entries[0].bounds && entries[0].bounds->x == 20 &&
               entries[0].bounds->y == 30 && entries[0].bounds == outerFrameOf(desktop, editor.id);
      },
      kWait));
}

// Minimised windows and windows the others cover entirely are not on screen (with
// a rule that takes every covered window for hidden); a partly covered one is.
// Without the option every window is listed.
TEST_F(X11WindowServerTest, MinimisedAndEntirelyCoveredWindowsAreNotOnScreen) {
  start(true);
  X11TestWindow covered = open("covered", "Covered", "400x300+100+100");
  X11TestWindow partly = open("partly", "Partly", "300x200+600+150");
  X11TestWindow cover = open("cover", "Cover", "800x600+50+50");
  ASSERT_TRUE(listBecomes(kOnScreen, {"Cover", "Partly"}));
  EXPECT_EQ(ownerNames(list(0)), (std::vector<std::string>{"Cover", "Partly", "Covered"}));
  // By default only a browser's covered windows are off screen; these are not.
  X11WindowServer byDefault{display};
  auto listedByDefault = byDefault.copyWindowList(kOnScreen);
  ASSERT_TRUE(listedByDefault);
  EXPECT_EQ(ownerNames(*listedByDefault), (std::vector<std::string>{"Cover", "Partly", "Covered"}));

  ASSERT_TRUE(tool({"xdotool", "windowminimize", cover.id}));
  EXPECT_TRUE(listBecomes(kOnScreen, {"Partly", "Covered"}));
  EXPECT_EQ(ownerNames(list(0)), (std::vector<std::string>{"Cover", "Partly", "Covered"}));

  // Moved over the first window, the second covers only part of it.
  ASSERT_TRUE(tool({"xdotool", "windowmove", partly.id, "150", "150"}));
  EXPECT_TRUE(waitUntil(
      [&] {
        auto entries = list(kOnScreen);
        return ownerNames(entries) == std::vector<std::string>{"Partly", "Covered"} &&
               entries[0].bounds && entries[0].bounds->x == 150;
      },
      kWait));
}

TEST_F(X11WindowServerTest, LayersFromWindowTypeAndState) {
  start(true);
  X11TestWindow normal = open("editor", "Editor", "400x300+100+100");
  X11TestWindow panel = open("panel", "Panel", "1280x30+0+770", {"--type", "dock"});
  X11TestWindow palette = open("palette", "Palette", "100x200+900+100", {"--type", "utility"});
  X11TestWindow background = open("desk", "Desk", "1280x800+0+0", {"--type", "desktop"});
  ASSERT_TRUE(tool({"wmctrl", "-i", "-r", normal.id, "-b", "add,above"}));
  std::map<std::string, int64_t> expected{
      {"Editor", 3}, {"Panel", 20}, {"Palette", 3}, {"Desk", -2147483623}};
  std::map<std::string, int64_t> layers;
  EXPECT_TRUE(waitUntil(
      [&] {
        layers.clear();
        for (const WindowListEntry& entry : list(kOnScreen))
          layers[entry.ownerName.value_or("")] = entry.layer.value_or(0);
        return layers == expected;
      },
      kWait));
  EXPECT_EQ(layers, expected);
  EXPECT_EQ(ownerNames(list(kOnScreen | kWindowListExcludeDesktopElements)).size(), 3u);
}

// Without a window manager: the mapped top-level windows, last mapped in front,
// frames without decorations, no active application.
TEST_F(X11WindowServerTest, WithoutAWindowManagerTheMappedTopLevelWindows) {
  start(false);
  X11TestWindow back = open("editor", "Editor", "400x300+100+100");
  X11TestWindow front = open("xterm", "XTerm", "300x200+600+150");
  ASSERT_TRUE(listBecomes(kOnScreen, {"XTerm", "Editor"}));
  auto entries = list(kOnScreen);
  EXPECT_EQ(entries[0].bounds, (Rect{600, 150, 300, 200}));
  EXPECT_EQ(entries[1].bounds, (Rect{100, 100, 400, 300}));
  EXPECT_EQ(entries[1].ownerPid, back.process->pid());

  X11Workspace workspace(everyWindow, settingsRule);
  auto apps = workspace.runningApplications();
  ASSERT_EQ(apps.size(), 2u);
  EXPECT_FALSE(apps[0].active || apps[1].active);
  EXPECT_EQ(workspace.runningApplication(front.process->pid())->bundleIdentifier, "xterm");
}

// The workspace names the settings application by its window class and follows the
// active window.
TEST_F(X11WindowServerTest, WorkspaceNamesTheSettingsApplicationAndTheActiveOne) {
  start(true);
  X11TestWindow settings = open("gnome-control-center", "Gnome-control-center", "500x400+200+150");
  X11TestWindow editor = open("editor", "Editor", "400x300+100+100");
  X11Workspace workspace(everyWindow, settingsRule);
  auto activeIs = [&](pid_t pid) {
    auto app = workspace.runningApplication(pid);
    return app && app->active;
  };
  EXPECT_TRUE(waitUntil([&] { return activeIs(editor.process->pid()); }, kWait));
  auto app = workspace.runningApplication(settings.process->pid());
  ASSERT_TRUE(app);
  EXPECT_EQ(app->bundleIdentifier, kSettingsBundleIdentifier);
  EXPECT_FALSE(app->active);
  ASSERT_TRUE(tool({"wmctrl", "-i", "-a", settings.id}));
  EXPECT_TRUE(waitUntil([&] { return activeIs(settings.process->pid()); }, kWait));
}

// The class windows: only those of the chosen classes, with their connection's pid,
// and the active window whatever its class. A window that takes a chosen class or
// drops it is taken or left from then on.
TEST_F(X11WindowServerTest, ClassWindowsReadTheChosenClassesAndTheActiveWindow) {
  start(true);
  X11TestWindow settings = open("gnome-control-center", "Gnome-control-center", "500x400+200+150");
  X11TestWindow back = open("editor", "Editor", "400x300+100+100");
  X11TestWindow front = open("xterm", "XTerm", "300x200+600+150", {"--no-pid"});
  ASSERT_TRUE(waitUntilActive(desktop, front.id, kWait));
  using Ids = std::vector<uint32_t>;
  EXPECT_TRUE(waitUntil(
      [&] {
        return settingsWindowIds() == Ids{idOf(settings), idOf(front)};
      },
      kWait));
  auto snapshot = settingsWindows.snapshot();
  ASSERT_TRUE(snapshot);
  ASSERT_EQ(snapshot->bottomToTop.size(), 2u);
  EXPECT_EQ(snapshot->activeWindow, idOf(front));
  const X11Window& read = snapshot->bottomToTop[0];
  EXPECT_EQ(read.pid, settings.process->pid());
  EXPECT_EQ(read.connectionPid, settings.process->pid());
  EXPECT_EQ(read.instanceName, "gnome-control-center");
  EXPECT_EQ(read.frame, outerFrameOf(desktop, settings.id));
  // The window that names no pid has its connection's.
  EXPECT_EQ(snapshot->bottomToTop[1].pid, front.process->pid());
  EXPECT_EQ(snapshot->bottomToTop[1].connectionPid, front.process->pid());

  ASSERT_TRUE(tool({"xdotool", "set_window", "--classname", "gnome-control-center", "--class",
                    "Gnome-control-center", back.id}));
  EXPECT_TRUE(waitUntil(
      [&] {
        return settingsWindowIds() == Ids{idOf(settings), idOf(back), idOf(front)};
      },
      kWait));
  ASSERT_TRUE(tool({"xdotool", "set_window", "--classname", "gnome-control-center", "--class",
                    "gnome-control-center", settings.id}));
  EXPECT_TRUE(waitUntil(
      [&] {
        return settingsWindowIds() == Ids{idOf(back), idOf(front)};
      },
      kWait));
}

// A window destroyed is forgotten with its class, also when its id is given to the
// next client's window before a snapshot saw it go; one destroyed while the window
// manager still lists it is not read.
TEST_F(X11WindowServerTest, ClassWindowsForgetADestroyedWindow) {
  start(true);
  X11TestWindow editor = open("editor", "Editor", "400x300+100+100");
  X11TestWindow front = open("xterm", "XTerm", "300x200+600+150");
  ASSERT_TRUE(waitUntilActive(desktop, front.id, kWait));
  using Ids = std::vector<uint32_t>;
  EXPECT_TRUE(waitUntil([&] { return settingsWindowIds() == Ids{idOf(front)}; }, kWait));
  uint32_t editorId = idOf(editor);
  editor.process.reset();
  ASSERT_TRUE(gone(editor));
  // The server gives the freed ids to the next client.
  X11TestWindow settings = open("gnome-control-center", "Gnome-control-center", "500x400+200+150");
  ASSERT_EQ(idOf(settings), editorId);
  ASSERT_TRUE(tool({"wmctrl", "-i", "-a", front.id}));
  ASSERT_TRUE(waitUntilActive(desktop, front.id, kWait));
  EXPECT_TRUE(waitUntil(
      [&] {
        return settingsWindowIds() == Ids{idOf(settings), idOf(front)};
      },
      kWait));

  settings.process.reset();
  ASSERT_TRUE(gone(settings));
  EXPECT_EQ(settingsWindowIds(), Ids{idOf(front)});
}

// The display gone: no list from the connection it left; no display: no list.
TEST_F(X11WindowServerTest, NoDisplayNoList) {
  start(false);
  X11TestWindow window = open("editor", "Editor", "400x300+100+100");
  EXPECT_TRUE(listBecomes(kOnScreen, {"Editor"}));
  ASSERT_TRUE(everyWindow.snapshot());
  desktop.stop();
  EXPECT_EQ(server.copyWindowList(kOnScreen), std::nullopt);
  EXPECT_EQ(everyWindow.snapshot(), std::nullopt);
  // The next read connects anew, and another test's X server may already have the
  // freed display number: a number no server takes instead.
  ::setenv("DISPLAY", ":65000", 1);
  EXPECT_EQ(server.copyWindowList(kOnScreen), std::nullopt);
  EXPECT_TRUE(X11Workspace(everyWindow, settingsRule).runningApplications().empty());
}

}  // namespace
}  // namespace mervanto::linuxdesk
