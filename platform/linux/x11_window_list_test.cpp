// Tests of the X window list and running applications, on snapshots.
#include <gtest/gtest.h>

#include "platform/linux/x11_applications.h"
#include "platform/linux/x11_window_list.h"
#include "test-support/fake_processes.h"

namespace mervanto::linuxdesk {
namespace {

// Every covered window counts as off screen.
const CoveredWindowRule kEveryWindow = [](const X11Window&) { return true; };

constexpr uint32_t kOnScreen = kWindowListOptionOnScreenOnly;
constexpr uint32_t kOnScreenWithoutDesktop =
    kWindowListOptionOnScreenOnly | kWindowListExcludeDesktopElements;

// Made by a local client with the pid it names.
X11Window window(uint32_t id, int64_t pid, Rect frame, const char* className = "Editor") {
  X11Window w;
  w.id = id;
  w.pid = pid;
  w.connectionPid = pid;
  w.instanceName = "editor";
  w.className = className;
  w.viewable = true;
  w.frame = frame;
  return w;
}

X11Window ofKind(X11Window w, X11WindowKind kind) {
  w.kind = kind;
  return w;
}

TEST(X11WindowListTest, LayersByKindAndAboveState) {
  struct Case {
    X11WindowKind kind;
    bool above;
    int64_t layer;
  };
  const Case cases[] = {
      {X11WindowKind::normal, false, 0},
      {X11WindowKind::normal, true, 3},
      {X11WindowKind::floating, false, 3},
      {X11WindowKind::dock, false, 20},
      {X11WindowKind::dock, true, 20},
      {X11WindowKind::popUp, false, 101},
      {X11WindowKind::desktop, false, -2147483623},
  };
  for (const Case& c : cases) {
    X11Window w = ofKind(window(1, 10, {}), c.kind);
    w.above = c.above;
    EXPECT_EQ(layerOf(w), c.layer) << static_cast<int>(c.kind) << " above " << c.above;
  }
}

// Every window is listed without the on-screen option, front to back, with its owner,
// class name and frame; desktop windows only go with their option.
TEST(X11WindowListTest, AllWindowsFrontToBack) {
  X11WindowSnapshot snapshot;
  X11Window desktop = ofKind(window(1, 5, {0, 0, 1280, 800}, "Desktop"), X11WindowKind::desktop);
  X11Window back = window(2, 10, {100, 100, 400, 300});
  X11Window minimised = window(3, 11, {0, 0, 50, 50}, "Terminal");
  minimised.hidden = true;
  minimised.viewable = false;
  X11Window front = window(4, 12, {0, 0, 1280, 800}, "Browser");
  front.pid.reset();
  front.className.reset();
  snapshot.bottomToTop = {desktop, back, minimised, front};

  std::vector<WindowListEntry> expected{
      {std::nullopt, std::nullopt, 0, Rect{0, 0, 1280, 800}},
      {11, "Terminal", 0, Rect{0, 0, 50, 50}},
      {10, "Editor", 0, Rect{100, 100, 400, 300}},
      {5, "Desktop", kDesktopLayer, Rect{0, 0, 1280, 800}},
  };
  EXPECT_EQ(windowListOf(snapshot, 0, kEveryWindow), expected);
  expected.pop_back();
  EXPECT_EQ(windowListOf(snapshot, kWindowListExcludeDesktopElements, kEveryWindow), expected);
}

// On screen only: minimised and unviewable windows are gone, and so is a window the
// windows in front of it cover between them; a partly covered one stays, and a
// minimised window covers nothing.
TEST(X11WindowListTest, OnScreenOnlyLeavesOutHiddenAndCoveredWindows) {
  X11WindowSnapshot snapshot;
  X11Window desktop = ofKind(window(1, 5, {0, 0, 1280, 800}, "Desktop"), X11WindowKind::desktop);
  X11Window covered = window(2, 10, {100, 100, 400, 300}, "Covered");
  X11Window partly = window(3, 11, {600, 100, 400, 300}, "Partly");
  X11Window otherWorkspace = window(4, 12, {0, 0, 1280, 800}, "Elsewhere");
  otherWorkspace.viewable = false;
  X11Window left = window(5, 13, {50, 50, 250, 400}, "Left");
  X11Window right = window(6, 14, {300, 50, 400, 400}, "Right");
  X11Window minimised = window(7, 15, {0, 0, 1280, 800}, "Minimised");
  minimised.hidden = true;
  snapshot.bottomToTop = {desktop, covered, partly, otherWorkspace, left, right, minimised};

  auto names = [](const std::vector<WindowListEntry>& list) {
    std::vector<std::string> result;
    for (const auto& entry : list)
      result.push_back(entry.ownerName.value_or("?"));
    return result;
  };
  EXPECT_EQ(names(windowListOf(snapshot, kOnScreen, kEveryWindow)),
            (std::vector<std::string>{"Right", "Left", "Partly", "Desktop"}));
  EXPECT_EQ(names(windowListOf(snapshot, kOnScreenWithoutDesktop, kEveryWindow)),
            (std::vector<std::string>{"Right", "Left", "Partly"}));

  // Only the windows the rule names go when covered; the others still cover.
  covered.className = "Settings";
  snapshot.bottomToTop[1] = covered;
  auto onlyCovered = [](const X11Window& w) { return w.className == "Covered"; };
  EXPECT_EQ(names(windowListOf(snapshot, kOnScreenWithoutDesktop, onlyCovered)),
            (std::vector<std::string>{"Right", "Left", "Partly", "Settings"}));
}

TEST(X11ApplicationsTest, OneApplicationPerOwnerWithSettingsActiveAndHidden) {
  X11WindowSnapshot snapshot;
  X11Window editorBack = window(1, 10, {});
  X11Window editorFront = window(2, 10, {});
  editorFront.hidden = true;
  X11Window settings = window(3, 20, {}, "Gnome-control-center");
  settings.instanceName = "gnome-control-center";
  X11Window minimised = window(4, 30, {}, "Terminal");
  minimised.instanceName = "xterm";
  minimised.hidden = true;
  X11Window unowned = window(5, 0, {});
  unowned.pid.reset();
  unowned.connectionPid.reset();
  snapshot.bottomToTop = {editorBack, settings, minimised, editorFront, unowned};
  snapshot.activeWindow = 3;
  FakeProcesses processes;
  processes.add(20, 1, "/usr/bin/gnome-control-center");

  auto apps =
      runningApplicationsOf(snapshot, SettingsWindowRule(desktopSettingsApplications(), processes));
  ASSERT_EQ(apps.size(), 3u);
  EXPECT_EQ(apps[0].pid, 10);
  EXPECT_EQ(apps[0].bundleIdentifier, "editor");
  EXPECT_FALSE(apps[0].active);
  EXPECT_FALSE(apps[0].hidden);
  EXPECT_EQ(apps[1].pid, 30);
  EXPECT_EQ(apps[1].bundleIdentifier, "xterm");
  EXPECT_TRUE(apps[1].hidden);
  EXPECT_EQ(apps[2].pid, 20);
  EXPECT_EQ(apps[2].bundleIdentifier, kSettingsBundleIdentifier);
  EXPECT_TRUE(apps[2].active);
  EXPECT_FALSE(apps[2].hidden);
}

// A window belongs to the client that made it, as the X server knows it, whatever pid
// it names: another program's window naming the settings process is that program's,
// and a remote client's window is nobody's (and not in a list by those owners).
TEST(X11ApplicationsTest, WindowsBelongToTheirConnectionsProcess) {
  X11Window settings = window(1, 20, {100, 100, 400, 300}, "Gnome-control-center");
  settings.instanceName = "gnome-control-center";
  X11Window remote = settings;
  remote.id = 2;
  remote.connectionPid.reset();
  X11Window impostor = settings;
  impostor.id = 3;
  impostor.connectionPid = 30;
  X11WindowSnapshot snapshot{{settings, remote, impostor}, 3};
  FakeProcesses processes;
  processes.add(20, 1, "/usr/bin/gnome-control-center");
  processes.add(30, 1, "/tmp/impostor");

  auto apps =
      runningApplicationsOf(snapshot, SettingsWindowRule(desktopSettingsApplications(), processes));
  ASSERT_EQ(apps.size(), 2u);
  EXPECT_EQ(apps[0].pid, 30);
  EXPECT_EQ(apps[0].bundleIdentifier, "gnome-control-center");
  EXPECT_TRUE(apps[0].active);
  EXPECT_EQ(apps[1].pid, 20);
  EXPECT_EQ(apps[1].bundleIdentifier, kSettingsBundleIdentifier);
  EXPECT_FALSE(apps[1].active);

  auto owners = [&](WindowOwners which) {
    std::vector<std::optional<int64_t>> result;
    for (const WindowListEntry& entry : windowListOf(snapshot, 0, kEveryWindow, which))
      result.push_back(entry.ownerPid);
    return result;
  };
  using Owners = std::vector<std::optional<int64_t>>;
  EXPECT_EQ(owners(WindowOwners::vouched), (Owners{30, 20}));
  EXPECT_EQ(owners(WindowOwners::named), (Owners{20, 20, 20}));
}

X11Window titled(X11Window w, Rect area, const char* title) {
  w.area = area;
  w.title = title;
  return w;
}

TEST(X11WindowListTest, PlacementOfAWindowFoundByItsOwnArea) {
  // A decorated window: a title bar of 20 and borders of 1, 1 and 5.
  X11Window decorated = titled(window(1, 10, {99, 30, 802, 625}), {100, 50, 800, 600}, "Notes");
  X11Window other = titled(window(2, 11, {0, 0, 300, 200}), {100, 50, 800, 600}, "Other");
  X11Window undecorated =
      titled(window(3, 12, {900, 10, 300, 400}), {900, 10, 300, 400}, "Undecorated");
  X11Window minimised = titled(window(4, 13, {5, 5, 100, 100}), {5, 5, 100, 100}, "Minimised");
  minimised.hidden = true;
  X11WindowSnapshot snapshot{{minimised, decorated, other, undecorated}, std::nullopt};
  struct Case {
    int64_t pid;
    Rect area;
    std::optional<X11WindowPlacement> placement;
  };
  const Case cases[] = {
      {10, {100, 50, 800, 600}, X11WindowPlacement{{99, 30, 802, 625}, true}},
      {10, {102, 48, 798, 602}, X11WindowPlacement{{99, 30, 802, 625}, true}},
      {10, {103, 50, 800, 600}, std::nullopt},
      {10, {100, 50, 800, 597}, std::nullopt},
      {11, {100, 50, 800, 600}, X11WindowPlacement{{0, 0, 300, 200}, true}},
      {12, {900, 10, 300, 400}, X11WindowPlacement{{900, 10, 300, 400}, true}},
      {13, {5, 5, 100, 100}, X11WindowPlacement{{5, 5, 100, 100}, false}},
      {14, {100, 50, 800, 600}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(placementOf(snapshot, c.pid, c.area, "", kEveryWindow), c.placement)
        << c.pid << " " << c.area.x << "," << c.area.y << " " << c.area.width << "x"
        << c.area.height;
  }
}

// A browser opens a new window exactly over its last one: same owner, same frame.
// The title tells them apart, and the one beneath is covered.
TEST(X11WindowListTest, WindowUnderAnotherOfTheSameOwnerIsToldByItsTitle) {
  Rect frame{0, 0, 1000, 700};
  X11Window meeting = titled(window(1, 10, frame), frame, "Meeting - Chromium");
  X11Window other = titled(window(2, 10, frame), frame, "Other site - Chromium");
  X11WindowSnapshot snapshot{{meeting, other}, std::nullopt};
  EXPECT_EQ(placementOf(snapshot, 10, frame, "Meeting - Chromium", kEveryWindow),
            (X11WindowPlacement{frame, false}));
  EXPECT_EQ(placementOf(snapshot, 10, frame, "Other site - Chromium", kEveryWindow),
            (X11WindowPlacement{frame, true}));
  // A title that none has: the frontmost.
  EXPECT_EQ(placementOf(snapshot, 10, frame, "Renamed", kEveryWindow),
            (X11WindowPlacement{frame, true}));
  // Covered windows that the rule leaves on screen.
  EXPECT_EQ(placementOf(snapshot, 10, frame, "Meeting - Chromium",
                        [](const X11Window&) { return false; }),
            (X11WindowPlacement{frame, true}));
}

// A window whose _NET_WM_PID names a browser that the X server does not know as its
// client's: placed as the browser's only by the pid it names, never by the server's.
TEST(X11WindowListTest, PlacementByVouchedOwnersIgnoresTheNamedPid) {
  Rect frame{0, 0, 1000, 700};
  X11Window forged = titled(window(1, 10, frame), frame, "Meeting - Chromium");
  forged.connectionPid = 99;
  X11Window remote = titled(window(2, 10, {0, 800, 100, 100}), {0, 800, 100, 100}, "Remote");
  remote.connectionPid.reset();
  X11WindowSnapshot snapshot{{forged, remote}, std::nullopt};
  struct Case {
    int64_t pid;
    Rect area;
    WindowOwners owners;
    std::optional<X11WindowPlacement> placement;
  };
  const Case cases[] = {
      {10, frame, WindowOwners::named, X11WindowPlacement{frame, true}},
      {10, frame, WindowOwners::vouched, std::nullopt},
      {99, frame, WindowOwners::vouched, X11WindowPlacement{frame, true}},
      {10, {0, 800, 100, 100}, WindowOwners::named, X11WindowPlacement{{0, 800, 100, 100}, true}},
      {10, {0, 800, 100, 100}, WindowOwners::vouched, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(placementOf(snapshot, c.pid, c.area, "", kEveryWindow, c.owners), c.placement)
        << c.pid << " " << c.area.y << " vouched " << (c.owners == WindowOwners::vouched);
  }
}

}  // namespace
}  // namespace mervanto::linuxdesk
