// The files that describe a simulated desktop: plain records for applications,
// windows, other window-list entries and permissions, with parsing and atomic saving.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/geometry.h"

namespace mervanto::simdesk {

// File names inside a desktop directory.
inline constexpr char kDesktopFile[] = "desktop.json";
inline constexpr char kPermissionsFile[] = "permissions.json";
inline constexpr char kSwitchesFile[] = "switches.json";
inline constexpr char kSwitchesLockFile[] = "switches.lock";
inline constexpr char kDesktopLockFile[] = "desktop.lock";

// The two web-accessibility switches of an application element.
inline constexpr char kManualAccessibility[] = "AXManualAccessibility";
inline constexpr char kEnhancedUserInterface[] = "AXEnhancedUserInterface";

// Permission names.
inline constexpr char kAccessibilityPermission[] = "accessibility";

// How an element misbehaves: it answers only after `delay` seconds (a delay past the
// messaging timeout answers -25204 at the timeout), and then fails with `error`
// when one is given.
struct SimFault {
  std::optional<int32_t> error;
  double delay = 0;
  bool operator==(const SimFault&) const = default;
};

// How an application treats the accessibility tree of its web content.
struct SimWebContent {
  // The children of every "AXWebArea" stay hidden until a switch is on.
  bool hiddenUntilSwitch = false;
  // The switches the application element accepts; writes of others are refused.
  std::vector<std::string> acceptedSwitches{kManualAccessibility, kEnhancedUserInterface};
  // Status answered by an accepted write that still takes effect (e.g. -25204).
  std::map<std::string, int32_t> switchWriteStatus;
  // Switches that are on before anything writes them.
  std::vector<std::string> switchesOn;
  bool operator==(const SimWebContent&) const = default;
};

// One window of an application: its accessibility tree and what the window server
// knows of it.
struct SimWindow {
  bool minimized = false;
  // Top-left origin, as the accessibility "AXPosition" and "AXSize" report it.
  std::optional<Rect> frame;
  int64_t layer = 0;
  // Whether the window server shows it; absent: shown when the application is
  // neither hidden nor terminated and the window is not minimized.
  std::optional<bool> onScreen;
  // Bounds in the window list when they differ from `frame`.
  std::optional<Rect> windowServerBounds;
  // The root node, inline, or a file holding it relative to the desktop directory.
  // With neither, the root is a bare "AXWindow".
  std::optional<nlohmann::ordered_json> tree;
  std::optional<std::string> treeFile;
  bool operator==(const SimWindow&) const = default;
};

struct SimApplication {
  int32_t pid = 0;
  std::optional<std::string> bundleIdentifier;
  std::optional<std::string> name;
  std::optional<std::string> bundlePath;
  std::optional<std::string> executablePath;
  std::optional<int32_t> parentPid;
  // Seconds since 1970-01-01 00:00 UTC.
  std::optional<double> launchTime;
  bool hidden = false;
  bool active = false;
  bool terminated = false;
  // Overrides the desktop's cost of one accessibility call for this application.
  std::optional<double> accessibilityCallCost;
  // Applies to every call on the application element.
  std::optional<SimFault> fault;
  SimWebContent webContent;
  std::vector<SimWindow> windows;
  bool operator==(const SimApplication&) const = default;
};

// A window-list entry that belongs to no simulated application (menu bar, desktop
// picture, a window of an unknown owner). Every member of the list entry may be absent.
struct SimOtherWindow {
  std::optional<int64_t> ownerPid;
  std::optional<std::string> ownerName;
  std::optional<int64_t> layer;
  std::optional<Rect> bounds;
  bool onScreen = true;
  // Left out when the list excludes desktop elements.
  bool desktopElement = false;
  bool operator==(const SimOtherWindow&) const = default;
};

struct DesktopDescription {
  // Seconds that every accessibility call takes.
  double accessibilityCallCost = 0;
  // The window list cannot be had at all.
  bool windowListUnavailable = false;
  // Listed in front of the applications' windows, in this order.
  std::vector<SimOtherWindow> otherWindows;
  std::vector<SimApplication> applications;
  bool operator==(const DesktopDescription&) const = default;

  // The first application with `pid`, if any.
  SimApplication* application(int32_t pid);
};

// The camera permission and the answer the desktop's user gives its prompt.
inline constexpr char kCameraPermission[] = "camera";
inline constexpr char kCameraPromptAnswer[] = "cameraPrompt";

// Permission name to granted; a name that is not listed counts as granted. The
// camera's status and its prompt answer are words (see camera_permission.h).
struct Permissions {
  std::map<std::string, bool> values;
  std::map<std::string, std::string> words;
  bool granted(const std::string& name) const;
  bool operator==(const Permissions&) const = default;
};

// Parsing answers nothing on malformed input and then describes the fault in *error.
std::optional<DesktopDescription> parseDesktop(std::string_view text, std::string* error);
std::string serializeDesktop(const DesktopDescription& desktop);
std::optional<Permissions> parsePermissions(std::string_view text, std::string* error);
std::string serializePermissions(const Permissions& permissions);

// Reads the desktop of `directory`. A missing desktop file reads as an empty desktop.
std::optional<DesktopDescription> loadDesktop(const std::string& directory, std::string* error);
// Replaces the desktop file atomically.
bool saveDesktop(const std::string& directory, const DesktopDescription& desktop);
// A missing permissions file reads as every permission granted.
std::optional<Permissions> loadPermissions(const std::string& directory, std::string* error);
bool savePermissions(const std::string& directory, const Permissions& permissions);

// Makes `directory` (mode 0700 when it is created) an empty desktop with every
// permission granted, replacing its desktop and permissions files and clearing the
// recorded switches.
bool createEmptyDesktop(const std::string& directory);

}  // namespace mervanto::simdesk
