// Parsing, serialising and atomic saving of the desktop and permissions files.
#include "platform/simdesk/desktop_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <stdexcept>

#include "platform/files.h"
#include "platform/simdesk/camera_permission.h"
#include "platform/simdesk/json_fields.h"

namespace mervanto::simdesk {

namespace {

using namespace json_fields;

// Converts the desktop and permissions files between JSON text and structs. Reading goes from
// loadDesktop or loadPermissions through the parse functions to buildDesktop or buildPermissions;
// the desktop's nested readers receive a path such as applications[1].windows[0], so that an error
// can name the exact spot. Writing mirrors this with the functions ending in Json and an atomic
// file write. Writers leave out many fields that hold their default, so a reader's fallback must
// equal the value its writer omits.
std::optional<Rect> rect(const Json& object, const char* key, const std::string& where) {
  const Json* value = member(object, key);
  if (!value) return std::nullopt;
  std::string at = where + "." + key;
  requireObject(*value, at);
  // Missing members become 0, so {"width": 800} reads as x 0, y 0, width 800, height 0, while a
  // missing rectangle stays unset.
  Rect r;
  r.x = number(*value, "x", at).value_or(0);
  r.y = number(*value, "y", at).value_or(0);
  r.width = number(*value, "width", at).value_or(0);
  r.height = number(*value, "height", at).value_or(0);
  return r;
}

std::optional<SimFault> fault(const Json& object, const std::string& where) {
  const Json* value = member(object, "fault");
  if (!value) return std::nullopt;
  std::string at = where + ".fault";
  requireObject(*value, at);
  SimFault f;
  // The error stays unset when absent, whereas the delay falls back to 0. A negative delay is
  // refused with a path such as applications[0].fault.delay.
  f.error = integer32(*value, "error", at);
  f.delay = number(*value, "delay", at).value_or(0);
  if (f.delay < 0) fail(at + ".delay", "must not be negative");
  return f;
}

SimWebContent webContent(const Json& object, const std::string& where) {
  SimWebContent web;
  const Json* value = member(object, "webContent");
  if (!value) return web;
  std::string at = where + ".webContent";
  requireObject(*value, at);
  web.hiddenUntilSwitch = boolean(*value, "hiddenUntilSwitch", at, false);
  // The struct's own default is the fallback here, and webContentJson compares with that same
  // default when it decides whether to write the list.
  web.acceptedSwitches = strings(*value, "acceptedSwitches", at, web.acceptedSwitches);
  web.switchesOn = strings(*value, "switchesOn", at, {});
  if (const Json* statuses = member(*value, "switchWriteStatus")) {
    requireObject(*statuses, at + ".switchWriteStatus");
    for (const auto& [name, code] : statuses->items()) {
      // A value such as 1.0 is refused too, since it is parsed as a floating-point number.
      if (!code.is_number_integer()) fail(at + ".switchWriteStatus." + name, "must be an integer");
      web.switchWriteStatus[name] = code.get<int32_t>();
    }
  }
  return web;
}

SimWindow window(const Json& value, const std::string& where) {
  requireObject(value, where);
  SimWindow w;
  w.minimized = boolean(value, "minimized", where, false);
  w.frame = rect(value, "frame", where);
  w.layer = integer(value, "layer", where).value_or(0);
  // Left unset when the key is absent, so that "not stated" stays distinct from false; otherWindow
  // instead has a plain bool that falls back to true.
  if (member(value, "onScreen")) w.onScreen = boolean(value, "onScreen", where, true);
  w.windowServerBounds = rect(value, "windowServerBounds", where);
  // The tree is kept as raw JSON and checked only to be an object; its contents are not examined
  // here.
  if (const Json* tree = member(value, "tree")) {
    requireObject(*tree, where + ".tree");
    w.tree = *tree;
  }
  w.treeFile = string(value, "treeFile", where);
  return w;
}

SimApplication application(const Json& value, const std::string& where) {
  requireObject(value, where);
  SimApplication app;
  auto pid = integer32(value, "pid", where);
  // The pid has no fallback. This relies on fail not returning, since the next line would
  // otherwise read an empty optional.
  if (!pid) fail(where + ".pid", "is required");
  app.pid = *pid;
  app.bundleIdentifier = string(value, "bundleIdentifier", where);
  app.name = string(value, "name", where);
  app.bundlePath = string(value, "bundlePath", where);
  app.executablePath = string(value, "executablePath", where);
  app.parentPid = integer32(value, "parentPid", where);
  app.launchTime = number(value, "launchTime", where);
  app.hidden = boolean(value, "hidden", where, false);
  app.active = boolean(value, "active", where, false);
  app.terminated = boolean(value, "terminated", where, false);
  app.accessibilityCallCost = number(value, "accessibilityCallCost", where);
  app.fault = fault(value, where);
  app.webContent = webContent(value, where);
  const Json& windows = array(value, "windows", where);
  for (size_t i = 0; i < windows.size(); ++i) {
    app.windows.push_back(window(windows[i], where + ".windows[" + std::to_string(i) + "]"));
  }
  return app;
}

SimOtherWindow otherWindow(const Json& value, const std::string& where) {
  requireObject(value, where);
  SimOtherWindow w;
  w.ownerPid = integer(value, "ownerPid", where);
  w.ownerName = string(value, "ownerName", where);
  w.layer = integer(value, "layer", where);
  w.bounds = rect(value, "bounds", where);
  w.onScreen = boolean(value, "onScreen", where, true);
  w.desktopElement = boolean(value, "desktopElement", where, false);
  return w;
}

Json rectJson(const Rect& r) {
  return Json{{"x", r.x}, {"y", r.y}, {"width", r.width}, {"height", r.height}};
}

// Writes the key whenever the optional is set, whatever it holds, so an onScreen of false still
// reaches the file.
template <typename T>
void put(Json& object, const char* key, const std::optional<T>& value) {
  if (value) object[key] = *value;
}

Json faultJson(const SimFault& f) {
  Json j = Json::object();
  put(j, "error", f.error);
  if (f.delay != 0) j["delay"] = f.delay;
  return j;
}

Json webContentJson(const SimWebContent& web) {
  Json j = Json::object();
  if (web.hiddenUntilSwitch) j["hiddenUntilSwitch"] = true;
  // Compared with the default rather than with an empty list: if the default is not empty, an
  // emptied list must be written or it would read back as the default.
  if (web.acceptedSwitches != SimWebContent{}.acceptedSwitches) {
    j["acceptedSwitches"] = web.acceptedSwitches;
  }
  if (!web.switchWriteStatus.empty()) {
    Json statuses = Json::object();
    for (const auto& [name, code] : web.switchWriteStatus)
      statuses[name] = code;
    j["switchWriteStatus"] = statuses;
  }
  if (!web.switchesOn.empty()) j["switchesOn"] = web.switchesOn;
  return j;
}

Json windowJson(const SimWindow& w) {
  Json j = Json::object();
  if (w.minimized) j["minimized"] = true;
  if (w.frame) j["frame"] = rectJson(*w.frame);
  if (w.layer != 0) j["layer"] = w.layer;
  put(j, "onScreen", w.onScreen);
  if (w.windowServerBounds) j["windowServerBounds"] = rectJson(*w.windowServerBounds);
  if (w.tree) j["tree"] = *w.tree;
  put(j, "treeFile", w.treeFile);
  return j;
}

Json applicationJson(const SimApplication& app) {
  Json j = Json::object();
  j["pid"] = app.pid;
  put(j, "bundleIdentifier", app.bundleIdentifier);
  put(j, "name", app.name);
  put(j, "bundlePath", app.bundlePath);
  put(j, "executablePath", app.executablePath);
  put(j, "parentPid", app.parentPid);
  put(j, "launchTime", app.launchTime);
  if (app.hidden) j["hidden"] = true;
  if (app.active) j["active"] = true;
  if (app.terminated) j["terminated"] = true;
  put(j, "accessibilityCallCost", app.accessibilityCallCost);
  // A set fault is written even when it serialises to {}, because its presence is part of the
  // state. webContent is not optional, so there an empty object is dropped.
  if (app.fault) j["fault"] = faultJson(*app.fault);
  Json web = webContentJson(app.webContent);
  if (!web.empty()) j["webContent"] = web;
  Json windows = Json::array();
  for (const SimWindow& w : app.windows)
    windows.push_back(windowJson(w));
  j["windows"] = windows;
  return j;
}

Json otherWindowJson(const SimOtherWindow& w) {
  Json j = Json::object();
  put(j, "ownerPid", w.ownerPid);
  put(j, "ownerName", w.ownerName);
  put(j, "layer", w.layer);
  if (w.bounds) j["bounds"] = rectJson(*w.bounds);
  // True is the reader's fallback, so only false needs writing.
  if (!w.onScreen) j["onScreen"] = false;
  if (w.desktopElement) j["desktopElement"] = true;
  return j;
}

DesktopDescription buildDesktop(const Json& root) {
  requireObject(root, "desktop");
  DesktopDescription desktop;
  desktop.accessibilityCallCost = number(root, "accessibilityCallCost", "desktop").value_or(0);
  desktop.windowListUnavailable = boolean(root, "windowListUnavailable", "desktop", false);
  const Json& others = array(root, "otherWindows", "desktop");
  for (size_t i = 0; i < others.size(); ++i) {
    desktop.otherWindows.push_back(
        otherWindow(others[i], "otherWindows[" + std::to_string(i) + "]"));
  }
  const Json& apps = array(root, "applications", "desktop");
  for (size_t i = 0; i < apps.size(); ++i) {
    desktop.applications.push_back(application(apps[i], "applications[" + std::to_string(i) + "]"));
  }
  return desktop;
}

// Sorts entries into two maps: "camera": true lands in values, "camera": "denied" in words.
// Strings are accepted only for the camera status and the prompt's answer, and only when they
// parse, so permissions built here hold no unknown word.
Permissions buildPermissions(const Json& root) {
  requireObject(root, "permissions");
  Permissions permissions;
  for (const auto& [name, value] : root.items()) {
    if (value.is_string() && name == kCameraPermission) {
      if (!parseCameraStatusWord(value.get<std::string>())) {
        fail("permissions." + name, "is not granted, denied, undetermined or restricted");
      }
      permissions.words[name] = value.get<std::string>();
      continue;
    }
    if (value.is_string() && name == kCameraPromptAnswer) {
      if (!parseCameraPromptAnswer(value.get<std::string>())) {
        fail("permissions." + name, "is not grant, deny or ignore");
      }
      permissions.words[name] = value.get<std::string>();
      continue;
    }
    if (!value.is_boolean()) fail("permissions." + name, "must be true or false");
    permissions.values[name] = value.get<bool>();
  }
  return permissions;
}

}  // namespace

// Returns the first match, or null when there is none. The pointer leads into the applications
// vector, so adding or removing an application may invalidate it.
SimApplication* DesktopDescription::application(int32_t pid) {
  for (SimApplication& app : applications) {
    if (app.pid == pid) return &app;
  }
  return nullptr;
}

// An unlisted name counts as granted, so default-constructed Permissions grant everything. Words
// are not consulted: with "camera": "denied" this answers true, which is why the camera's status
// is read through cameraAuthorization.
bool Permissions::granted(const std::string& name) const {
  auto it = values.find(name);
  return it == values.end() || it->second;
}

std::optional<DesktopDescription> parseDesktop(std::string_view text, std::string* error) {
  return parseWith<DesktopDescription>(text, error, &buildDesktop);
}

std::string serializeDesktop(const DesktopDescription& desktop) {
  Json root = Json::object();
  if (desktop.accessibilityCallCost != 0) {
    root["accessibilityCallCost"] = desktop.accessibilityCallCost;
  }
  if (desktop.windowListUnavailable) root["windowListUnavailable"] = true;
  Json others = Json::array();
  for (const SimOtherWindow& w : desktop.otherWindows)
    others.push_back(otherWindowJson(w));
  if (!others.empty()) root["otherWindows"] = others;
  Json apps = Json::array();
  for (const SimApplication& app : desktop.applications)
    apps.push_back(applicationJson(app));
  // Written even when empty, unlike otherWindows, so an empty desktop serialises to an object with
  // an empty applications list.
  root["applications"] = apps;
  return root.dump(2) + "\n";
}

std::optional<Permissions> parsePermissions(std::string_view text, std::string* error) {
  return parseWith<Permissions>(text, error, &buildPermissions);
}

std::string serializePermissions(const Permissions& permissions) {
  Json root = Json::object();
  for (const auto& [name, value] : permissions.values)
    root[name] = value;
  // Words are written after values, so a name present in both maps ends up as its word, matching
  // the precedence in cameraAuthorization.
  for (const auto& [name, word] : permissions.words)
    root[name] = word;
  return root.dump(2) + "\n";
}

std::optional<DesktopDescription> loadDesktop(const std::string& directory, std::string* error) {
  return loadFileWith<DesktopDescription>(joinPath(directory, kDesktopFile), kDesktopFileLimit,
                                          error, &parseDesktop);
}

bool saveDesktop(const std::string& directory, const DesktopDescription& desktop) {
  return writeFileAtomically(joinPath(directory, kDesktopFile), serializeDesktop(desktop));
}

std::optional<Permissions> loadPermissions(const std::string& directory, std::string* error) {
  return loadFileWith<Permissions>(joinPath(directory, kPermissionsFile), kSettingsFileLimit, error,
                                   &parsePermissions);
}

bool savePermissions(const std::string& directory, const Permissions& permissions) {
  return writeFileAtomically(joinPath(directory, kPermissionsFile),
                             serializePermissions(permissions));
}

// Replaces the desktop and permissions files already in the directory, so a caller that wants to
// keep them checks first, as defaultDesktopDirectory does. Only the last path component is
// created; a missing parent makes it answer false.
bool createEmptyDesktop(const std::string& directory) {
  // An existing directory is accepted and keeps its mode, since 0700 applies only to one made
  // here.
  if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) return false;
  Permissions all;
  // Listed explicitly, though leaving it out would grant it as well; the other permissions are
  // granted by being unlisted.
  all.values[kAccessibilityPermission] = true;
  // The steps run in this order and stop at the first failure; the last removes a switches file
  // left in a reused directory.
  return saveDesktop(directory, DesktopDescription{}) && savePermissions(directory, all) &&
         removeFile(joinPath(directory, kSwitchesFile));
}

}  // namespace mervanto::simdesk
