// The commands of the simdesk tool: make a desktop, add and change applications
// and windows, set permissions, show switches, run scenarios, read and write shared
// defaults, post notifications, sign executables.
#include "tools/simdesk/tool_commands.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <sstream>
#include <stdexcept>

#include "platform/files.h"
#include "platform/json_depth.h"
#include "platform/simdesk/audio_file.h"
#include "platform/simdesk/camera_permission.h"
#include "platform/simdesk/desktop_file.h"
#include "platform/simdesk/desktop_model.h"
#include "platform/simdesk/plist_json.h"
#include "platform/simdesk/process_file.h"
#include "platform/simdesk/sim_audio.h"
#include "platform/simdesk/sim_code_signing.h"
#include "platform/simdesk/sim_notify_center.h"
#include "platform/simdesk/sim_shared_defaults.h"
#include "platform/simdesk/switch_file.h"
#include "tools/simdesk/camera_commands.h"
#include "tools/simdesk/command_words.h"
#include "tools/simdesk/extension_commands.h"
#include "tools/simdesk/scenario.h"

namespace mervanto::simdesk {

namespace {

// Carries out one simdesk command: runToolCommand takes the name, hands the other words to a
// function for it, and turns UsageError and CommandError into messages and exit statuses. The
// functions check their words first and touch the desktop afterwards. Those that edit a settings
// file load it under the desktop lock, change the copy in memory and save it; an exception in
// between skips the save, so a refused change leaves the file as it was. A scenario comes back
// into runToolCommand once for each step.
double parseNumber(const std::string& text, const char* what) {
  try {
    size_t used = 0;
    double value = std::stod(text, &used);
    // stod stops at the first character it cannot use, and used tells where: "12px" gives 12 with
    // used at 2 of 4 and is refused. The finite test turns away "inf" and "nan", which stod
    // accepts.
    if (used == text.size() && std::isfinite(value)) return value;
  } catch (const std::exception&) {
  }
  // Reached after a partial parse and after an exception from stod, as for empty or out-of-range
  // text, so callers have a single error type to expect.
  throw UsageError(std::string(what) + " must be a number, not '" + text + "'");
}

// Works like parseNumber for whole numbers in base ten: "12.5" stops at the dot and is refused,
// and a value beyond 64 bits makes stoll throw, which ends in the same UsageError. Narrower ranges
// are left to the callers.
int64_t parseInteger(const std::string& text, const char* what) {
  try {
    size_t used = 0;
    long long value = std::stoll(text, &used);
    if (used == text.size()) return value;
  } catch (const std::exception&) {
  }
  throw UsageError(std::string(what) + " must be an integer, not '" + text + "'");
}

// Takes the whole 32-bit range, zero and negative numbers included. A command that needs a
// positive pid has to test for it, as addProcess does.
int32_t parsePid(const std::string& text) {
  int64_t value = parseInteger(text, "PID");
  if (value < INT32_MIN || value > INT32_MAX) throw UsageError("PID out of range");
  return static_cast<int32_t>(value);
}

// "X,Y,W,H".
Rect parseFrame(const std::string& text) {
  // Each piece between commas goes through parseNumber, so "1,,3,4" fails on its empty second
  // piece, while "1,2,3" passes that step and fails on the count below.
  std::vector<double> parts;
  std::stringstream stream(text);
  std::string part;
  while (std::getline(stream, part, ','))
    parts.push_back(parseNumber(part, "frame"));
  if (parts.size() != 4) throw UsageError("a frame is X,Y,WIDTH,HEIGHT, not '" + text + "'");
  return Rect{parts[0], parts[1], parts[2], parts[3]};
}

// The text of a file the command line names (links followed), within `limit`.
std::string readNamedFile(const std::string& path, size_t limit, const char* what) {
  ReadFailure failure = ReadFailure::kNone;
  auto text = readRegularFile(path, limit, &failure, Links::kFollow);
  if (text) return *text;
  // The size limit is the one cause with a message of its own; every other cause ends in the
  // general message below.
  if (failure == ReadFailure::kTooLarge) {
    throw CommandError(path + ": a " + what + " is at most " + std::to_string(limit) + " bytes");
  }
  throw CommandError(std::string("cannot read ") + what + " " + path);
}

// Refuses a tree the programs could not load (a member of the wrong type, nodes
// nested deeper than kMaxTreeDepth), so it never makes the desktop malformed.
void checkTree(const nlohmann::ordered_json& tree, const std::string& where) {
  // The nodes are thrown away. appendTree is run for its verdict and its error text, so no second
  // set of tree rules has to be kept here.
  std::vector<ModelNode> nodes;
  std::string error;
  if (!appendTree(tree, &nodes, &error)) throw CommandError(where + ": " + error);
}

// The checks go from the text to its meaning: size and nesting, then JSON syntax, then the node
// structure. A fault in the file is a CommandError, because the command line itself was well
// formed.
nlohmann::ordered_json readTree(const std::string& path) {
  std::string text = readNamedFile(path, kDesktopFileLimit, "tree file");
  // The depth is measured on the text, before the parser builds a tree from it.
  if (!jsonNestingWithin(text)) {
    throw CommandError(path + ": nests deeper than " + std::to_string(kMaxJsonDepth) + " levels");
  }
  // With exceptions off, a syntax error gives a discarded value. A thrown JSON exception would
  // match neither catch clause of runToolCommand and would end the program without its usual
  // message.
  auto tree = nlohmann::ordered_json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (tree.is_discarded() || !tree.is_object()) {
    throw CommandError(path + ": a tree file holds one node object");
  }
  checkTree(tree, path);
  return tree;
}

// "FILE" or "FILE@X,Y,W,H".
SimWindow windowFromArgument(const std::string& argument) {
  SimWindow window;
  auto at = argument.rfind('@');
  // Only a suffix with commas is a frame, so a file name may hold an '@'.
  if (at != std::string::npos && argument.find(',', at) == std::string::npos) {
    at = std::string::npos;
  }
  // Without a frame, at is npos and substr(0, npos) gives the whole argument, so both forms share
  // this line. The frame then stays unset.
  window.tree = readTree(argument.substr(0, at));
  if (at != std::string::npos) window.frame = parseFrame(argument.substr(at + 1));
  return window;
}

// The result is never empty, as failure throws. Callers keep it in a local variable for the whole
// of their load and save, because the lock lasts as long as that object.
std::optional<FileLock> lockDesktop(const std::string& directory) {
  auto lock = FileLock::acquire(joinPath(directory, kDesktopLockFile));
  if (!lock) throw CommandError("cannot open the desktop " + directory + " (run create first)");
  return lock;
}

// A failed load ends the command with the file's path and the loader's reason, so callers can use
// the result without a test.
DesktopDescription loadOrFail(const std::string& directory) {
  std::string error;
  auto desktop = loadDesktop(directory, &error);
  if (!desktop) throw CommandError(joinPath(directory, kDesktopFile) + ": " + error);
  return *desktop;
}

// Loads the desktop, applies `change` and saves it, all under the desktop lock.
void changeDesktop(const std::string& directory,
                   const std::function<void(DesktopDescription&)>& change) {
  // The lock comes before the load. Otherwise two runs could read the same old file, and the later
  // save would undo the earlier change.
  auto lock = lockDesktop(directory);
  DesktopDescription desktop = loadOrFail(directory);
  // An exception thrown by change leaves before the save, so it may refuse even after altering
  // part of the copy.
  change(desktop);
  if (!saveDesktop(directory, desktop)) throw CommandError("cannot write the desktop");
}

// The result refers into desktop itself, so changes made through it are what changeDesktop saves.
SimApplication& applicationOf(DesktopDescription& desktop, int32_t pid) {
  SimApplication* app = desktop.application(pid);
  if (!app) throw CommandError("no application with pid " + std::to_string(pid));
  return *app;
}

// INDEX counts from 0 in the stored order. Removing a window moves the later ones down, so after
// removing window 0 the old window 1 answers to 0.
SimWindow& windowOf(SimApplication& app, const std::string& indexText) {
  int64_t index = parseInteger(indexText, "INDEX");
  // A number out of range is a CommandError because it depends on what the desktop holds; text
  // that is no integer is a UsageError from parseInteger.
  if (index < 0 || static_cast<size_t>(index) >= app.windows.size()) {
    throw CommandError("application " + std::to_string(app.pid) + " has no window " + indexText);
  }
  return app.windows[static_cast<size_t>(index)];
}

void create(const std::string& directory, Words& words) {
  words.finish();
  // EEXIST is accepted, so create can run again on the same directory. mkdir makes only the last
  // part of the path, so a missing parent is an error. Mode 0700 keeps other users out of the new
  // directory.
  if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
    throw CommandError("cannot make the directory " + directory);
  }
  // The lock file lives inside the directory, so the directory has to exist before the lock can be
  // taken.
  auto lock = lockDesktop(directory);
  if (!createEmptyDesktop(directory)) throw CommandError("cannot write the desktop");
}

// Collects the whole application from the words before it opens the desktop, so an unknown option
// or an unreadable tree file changes nothing. Options may come in any order. Giving one again
// replaces its earlier value, except --window and --switch-on, which add to a list.
void addApplication(const std::string& directory, Words& words) {
  SimApplication app;
  app.pid = parsePid(words.take("PID"));
  while (!words.empty()) {
    std::string option = words.take("option");
    if (option == "--bundle-id") {
      app.bundleIdentifier = words.take("bundle identifier");
    } else if (option == "--name") {
      app.name = words.take("name");
    } else if (option == "--bundle-path") {
      app.bundlePath = words.take("bundle path");
    } else if (option == "--executable-path") {
      app.executablePath = words.take("executable path");
    } else if (option == "--parent-pid") {
      app.parentPid = parsePid(words.take("parent pid"));
    } else if (option == "--launch-time") {
      app.launchTime = parseNumber(words.take("launch time"), "launch time");
    } else if (option == "--hidden") {
      app.hidden = true;
    } else if (option == "--active") {
      app.active = true;
    } else if (option == "--terminated") {
      app.terminated = true;
    } else if (option == "--call-cost") {
      app.accessibilityCallCost = parseNumber(words.take("call cost"), "call cost");
    } else if (option == "--hides-web-content") {
      app.webContent.hiddenUntilSwitch = true;
    } else if (option == "--accepts") {
      std::string accepts = words.take("accepted switches");
      if (accepts == "both") {
        app.webContent.acceptedSwitches = {kManualAccessibility, kEnhancedUserInterface};
      } else if (accepts == "manual") {
        app.webContent.acceptedSwitches = {kManualAccessibility};
      } else if (accepts == "enhanced") {
        app.webContent.acceptedSwitches = {kEnhancedUserInterface};
      } else if (accepts == "none") {
        // Stores a list that is empty on purpose; leaving --accepts out keeps whatever the web
        // content record starts with.
        app.webContent.acceptedSwitches = {};
      } else {
        throw UsageError("--accepts takes both, manual, enhanced or none");
      }
    } else if (option == "--manual-write-status") {
      app.webContent.switchWriteStatus[kManualAccessibility] =
          static_cast<int32_t>(parseInteger(words.take("status"), "status"));
    } else if (option == "--switch-on") {
      std::string name = words.take("switch name");
      // The two known names are the only ones let through, so a misspelt switch is refused here
      // and not stored.
      if (name != kManualAccessibility && name != kEnhancedUserInterface) {
        throw UsageError("--switch-on takes AXManualAccessibility or AXEnhancedUserInterface");
      }
      app.webContent.switchesOn.push_back(name);
    } else if (option == "--window") {
      app.windows.push_back(windowFromArgument(words.take("tree file")));
    } else {
      throw UsageError("unknown option '" + option + "' of add-app");
    }
  }
  changeDesktop(directory, [&](DesktopDescription& desktop) {
    // Other commands find an application by its pid, so it must be unique. This can only be tested
    // on the list loaded under the lock. A terminated application still holds its pid, unlike an
    // exited process in addProcess.
    if (desktop.application(app.pid)) {
      throw CommandError("an application with pid " + std::to_string(app.pid) + " exists");
    }
    // Keeps a single active application: the others lose the flag before the new one, which is not
    // yet in the list, joins them.
    if (app.active) {
      for (SimApplication& other : desktop.applications)
        other.active = false;
    }
    desktop.applications.push_back(app);
  });
}

// Adds one application per bundle identifier of a tree dump, with the dumped
// windows, so that what a monitor saw on a real machine can be replayed here.
void importDump(const std::string& directory, Words& words) {
  std::string path = words.take("dump file");
  // Pids count up from here when --first-pid is not given.
  int32_t firstPid = 1000;
  while (!words.empty()) {
    std::string option = words.take("option");
    if (option != "--first-pid") throw UsageError("unknown option '" + option + "' of import-dump");
    firstPid = parsePid(words.take("first pid"));
  }
  // The dump is read, parsed and converted in full before the desktop is locked, so a fault in its
  // last window is found before anything changes.
  std::string text = readNamedFile(path, kDesktopFileLimit, "dump file");
  if (!jsonNestingWithin(text)) {
    throw CommandError(path + ": nests deeper than " + std::to_string(kMaxJsonDepth) + " levels");
  }
  auto dump = nlohmann::ordered_json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (dump.is_discarded() || !dump.is_object()) {
    throw CommandError(path + ": a dump holds one object of bundle identifiers");
  }
  std::vector<SimApplication> imported;
  // ordered_json keeps the members in file order, so the same dump always gives the same pids.
  for (const auto& [bundleIdentifier, windows] : dump.items()) {
    if (!windows.is_array()) throw CommandError(path + ": " + bundleIdentifier + " is no array");
    SimApplication app;
    // imported holds the applications finished so far: with firstPid 2000 the first gets 2000 + 0
    // and the third 2000 + 2.
    app.pid = firstPid + static_cast<int32_t>(imported.size());
    app.bundleIdentifier = bundleIdentifier;
    for (const auto& root : windows) {
      if (!root.is_object()) throw CommandError(path + ": a window is no node object");
      // The window is pushed after this check, so the current count is its index. A fault in the
      // second window of an identifier is reported with [1].
      checkTree(root,
                path + ": " + bundleIdentifier + "[" + std::to_string(app.windows.size()) + "]");
      SimWindow window;
      window.tree = root;
      // A dump knows a window's size (Zoom's) but not where it was.
      if (auto size = root.find("size"); size != root.end() && size->is_array() &&
                                         size->size() == 2 && (*size)[0].is_number() &&
                                         (*size)[1].is_number()) {
        // The origin is filled in as 0,0. A window whose size is missing or is not two numbers is
        // imported without a frame, not refused.
        window.frame = Rect{0, 0, (*size)[0].get<double>(), (*size)[1].get<double>()};
      }
      app.windows.push_back(std::move(window));
    }
    imported.push_back(std::move(app));
  }
  changeDesktop(directory, [&](DesktopDescription& desktop) {
    // The import is all or nothing: if the third pid is taken, the exception skips the save, and
    // the two applications already added to the copy are lost with it.
    for (const SimApplication& app : imported) {
      if (desktop.application(app.pid)) {
        throw CommandError("an application with pid " + std::to_string(app.pid) + " exists");
      }
      desktop.applications.push_back(app);
    }
  });
}

void removeApplication(const std::string& directory, Words& words) {
  int32_t pid = parsePid(words.take("PID"));
  words.finish();
  changeDesktop(directory, [&](DesktopDescription& desktop) {
    auto& apps = desktop.applications;
    auto it = std::find_if(apps.begin(), apps.end(),
                           [&](const SimApplication& app) { return app.pid == pid; });
    // An unknown pid is an error and not a silent success, so a scenario stops at a step that
    // removes the wrong application.
    if (it == apps.end()) throw CommandError("no application with pid " + std::to_string(pid));
    apps.erase(it);
  });
}

// Checks the action before locking the desktop. The callback relies on that: its final branch
// takes whatever is not hide, show, activate or terminate to be restart.
void changeApplication(const std::string& directory, Words& words, const Clock& clock) {
  int32_t pid = parsePid(words.take("PID"));
  std::string action = words.take("action");
  // These two stay empty unless restart is given the matching option; an empty newPid means that
  // the application keeps its pid.
  std::optional<int32_t> newPid;
  std::optional<double> launchTime;
  if (action == "restart") {
    while (!words.empty()) {
      std::string option = words.take("option");
      if (option == "--pid") {
        newPid = parsePid(words.take("new pid"));
      } else if (option == "--launch-time") {
        launchTime = parseNumber(words.take("launch time"), "launch time");
      } else {
        throw UsageError("unknown option '" + option + "' of restart");
      }
    }
  } else if (action != "hide" && action != "show" && action != "activate" &&
             action != "terminate") {
    throw UsageError("app takes hide, show, activate, terminate or restart, not '" + action + "'");
  }
  words.finish();
  changeDesktop(directory, [&](DesktopDescription& desktop) {
    SimApplication& app = applicationOf(desktop, pid);
    if (action == "hide") {
      app.hidden = true;
    } else if (action == "show") {
      app.hidden = false;
    } else if (action == "activate") {
      // The loop clears every application, the chosen one too, so its own flag must be set after
      // the loop. Activating also shows a hidden application.
      for (SimApplication& other : desktop.applications)
        other.active = false;
      app.active = true;
      app.hidden = false;
    } else if (action == "terminate") {
      app.terminated = true;
      app.active = false;
    } else {
      // Restarting under its own pid is allowed; only the pid of another application is a clash.
      if (newPid && *newPid != pid && desktop.application(*newPid)) {
        throw CommandError("an application with pid " + std::to_string(*newPid) + " exists");
      }
      if (newPid) app.pid = *newPid;
      // Without a new launch time the restart happens now.
      app.launchTime = launchTime ? *launchTime : clock.wallNow();
      // Restarting revives a terminated application with the windows it had. The active flag that
      // terminate cleared stays off until an activate.
      app.terminated = false;
    }
  });
}

void addWindow(const std::string& directory, Words& words) {
  int32_t pid = parsePid(words.take("PID"));
  SimWindow window;
  // Read and checked before the lock is taken, so the lock is not held while a large tree is
  // parsed.
  window.tree = readTree(words.take("tree file"));
  while (!words.empty()) {
    std::string option = words.take("option");
    if (option == "--frame") {
      window.frame = parseFrame(words.take("frame"));
    } else if (option == "--minimized") {
      window.minimized = true;
    } else if (option == "--layer") {
      window.layer = parseInteger(words.take("layer"), "layer");
    } else if (option == "--window-server-bounds") {
      window.windowServerBounds = parseFrame(words.take("bounds"));
    } else {
      throw UsageError("unknown option '" + option + "' of add-window");
    }
  }
  // An unknown pid is reported only from here, after the options and the tree file have been found
  // good.
  changeDesktop(directory, [&](DesktopDescription& desktop) {
    applicationOf(desktop, pid).windows.push_back(window);
  });
}

void changeWindow(const std::string& directory, Words& words) {
  int32_t pid = parsePid(words.take("PID"));
  // Kept as text because its range depends on the application, which is loaded later. windowOf
  // parses it inside the callback, where a bad index still prevents the save.
  std::string index = words.take("INDEX");
  std::string action = words.take("action");
  // One of these is filled for the frame or tree action, and the matching branch of the callback
  // relies on it.
  std::optional<Rect> frame;
  std::optional<nlohmann::ordered_json> tree;
  if (action == "frame") {
    frame = parseFrame(words.take("frame"));
  } else if (action == "tree") {
    tree = readTree(words.take("tree file"));
  } else if (action != "minimize" && action != "unminimize" && action != "remove") {
    throw UsageError("window takes minimize, unminimize, frame, tree or remove, not '" + action +
                     "'");
  }
  words.finish();
  changeDesktop(directory, [&](DesktopDescription& desktop) {
    SimApplication& app = applicationOf(desktop, pid);
    SimWindow& window = windowOf(app, index);
    if (action == "minimize") {
      window.minimized = true;
    } else if (action == "unminimize") {
      window.minimized = false;
    } else if (action == "frame") {
      // The optional is copied whole; it holds a frame here because this action parsed one above.
      window.frame = frame;
    } else if (action == "tree") {
      window.tree = tree;
      // A window can hold its tree directly or name a tree file. Without this reset it would carry
      // both the new tree and the old reference.
      window.treeFile.reset();
    } else {
      // window refers to an element of this vector, so the difference of the addresses is its
      // index: the third window gives begin() + 2. The reference must not be used after the erase.
      app.windows.erase(app.windows.begin() + (&window - app.windows.data()));
    }
  });
}

void setPermission(const std::string& directory, Words& words) {
  std::string name = words.take("permission name");
  std::string action = words.take("grant or revoke");
  // The camera's status is a word; grant and revoke set it too.
  bool cameraWord = name == kCameraPermission && parseCameraStatusWord(action);
  if (action != "grant" && action != "revoke" && !cameraWord) {
    throw UsageError(name == kCameraPermission
                         ? "permission camera takes grant, revoke, granted, denied, "
                           "undetermined or restricted"
                         : "permission takes grant or revoke");
  }
  words.finish();
  auto lock = lockDesktop(directory);
  std::string error;
  auto permissions = loadPermissions(directory, &error);
  if (!permissions) throw CommandError(joinPath(directory, kPermissionsFile) + ": " + error);
  // The name leaves both maps before it enters one, so a permission never has a word and a
  // yes-or-no value at the same time. A plain grant after a stored camera word leaves only the
  // value true.
  permissions->words.erase(name);
  permissions->values.erase(name);
  if (cameraWord) {
    permissions->words[name] = action;
  } else {
    permissions->values[name] = action == "grant";
  }
  if (!savePermissions(directory, *permissions)) throw CommandError("cannot write permissions");
}

void setCameraPrompt(const std::string& directory, Words& words) {
  std::string answer = words.take("grant, deny or ignore");
  // The parsed answer is used only as a test; the word itself is what gets stored.
  if (!parseCameraPromptAnswer(answer))
    throw UsageError("camera-prompt takes grant, deny or ignore");
  words.finish();
  auto lock = lockDesktop(directory);
  std::string error;
  auto permissions = loadPermissions(directory, &error);
  if (!permissions) throw CommandError(joinPath(directory, kPermissionsFile) + ": " + error);
  // The answer is kept among the permissions under a key of its own. As in setPermission, the
  // other map must not hold that key as well.
  permissions->values.erase(kCameraPromptAnswer);
  permissions->words[kCameraPromptAnswer] = answer;
  if (!savePermissions(directory, *permissions)) throw CommandError("cannot write permissions");
}

void setWindowList(const std::string& directory, Words& words) {
  std::string state = words.take("available or unavailable");
  if (state != "available" && state != "unavailable") {
    throw UsageError("window-list takes available or unavailable");
  }
  words.finish();
  changeDesktop(directory, [&](DesktopDescription& desktop) {
    // Assigned in both cases, so available also undoes an earlier unavailable.
    desktop.windowListUnavailable = state == "unavailable";
  });
}

// Loads processes.json, applies `change` and saves it, under the desktop lock.
void changeProcesses(const std::string& directory,
                     const std::function<void(ProcessesDescription&)>& change) {
  // This is the same lock file that changeDesktop uses, so process and application commands
  // exclude each other although they write different files.
  auto lock = lockDesktop(directory);
  std::string error;
  auto processes = loadProcesses(directory, &error);
  if (!processes) throw CommandError(joinPath(directory, kProcessesFile) + ": " + error);
  // The callback may throw to refuse the change; the save below is then skipped and the file keeps
  // its old content.
  change(*processes);
  if (!saveProcesses(directory, *processes)) throw CommandError("cannot write the processes");
}

// Loads audio-processes.json, applies `change` and saves it, under the desktop lock.
void changeAudioProcesses(const std::string& directory,
                          const std::function<void(AudioProcessesDescription&)>& change) {
  // Here too the one desktop lock covers the whole load, change and save.
  auto lock = lockDesktop(directory);
  std::string error;
  auto audio = loadAudioProcesses(directory, &error);
  if (!audio) throw CommandError(joinPath(directory, kAudioProcessesFile) + ": " + error);
  change(*audio);
  if (!saveAudioProcesses(directory, *audio)) {
    throw CommandError("cannot write the audio processes");
  }
}

void addProcess(const std::string& directory, Words& words) {
  SimProcess process;
  process.pid = parsePid(words.take("PID"));
  // parsePid lets zero and negative numbers through, so the sign is tested here. The parent pid
  // may be 0 but not negative.
  if (process.pid <= 0) throw UsageError("PID must be positive");
  while (!words.empty()) {
    std::string option = words.take("option");
    if (option == "--parent-pid") {
      process.parentPid = parsePid(words.take("parent pid"));
      if (process.parentPid < 0) throw UsageError("parent pid must not be negative");
    } else if (option == "--executable-path") {
      process.executablePath = words.take("executable path");
    } else {
      throw UsageError("unknown option '" + option + "' of add-process");
    }
  }
  changeProcesses(directory, [&](ProcessesDescription& processes) {
    SimProcess* existing = processes.process(process.pid);
    // Only a running process blocks its pid. An exited one gives it up, and its record is
    // overwritten in place below, which keeps one record for each pid.
    if (existing && !existing->exited) {
      throw CommandError("a process with pid " + std::to_string(process.pid) + " exists");
    }
    if (existing) {
      *existing = process;
    } else {
      processes.processes.push_back(process);
    }
  });
}

// exit keeps the record and marks it as gone, so the pid still counts as a known process that has
// ended. forget takes the record out, after which the pid is unknown to these commands.
void changeProcess(const std::string& directory, Words& words) {
  int32_t pid = parsePid(words.take("PID"));
  std::string action = words.take("action");
  if (action != "exit" && action != "forget") {
    throw UsageError("process takes exit or forget, not '" + action + "'");
  }
  words.finish();
  changeProcesses(directory, [&](ProcessesDescription& processes) {
    SimProcess* process = processes.process(pid);
    if (!process) throw CommandError("no process with pid " + std::to_string(pid));
    if (action == "exit") {
      process->exited = true;
    } else {
      // process points into the vector, so subtracting data() gives its index for the erase. The
      // pointer is invalid afterwards.
      processes.processes.erase(processes.processes.begin() +
                                (process - processes.processes.data()));
    }
  });
}

// Parses in 64 bits and tests the range before narrowing: 4294967296 is refused here, where a
// direct cast would turn it into 0. The lower bound of 2 keeps ids 0 and 1 out of the file.
uint32_t parseObjectId(const std::string& text) {
  int64_t value = parseInteger(text, "OBJECT_ID");
  if (value < 2 || value > UINT32_MAX) throw UsageError("OBJECT_ID must be between 2 and 2^32-1");
  return static_cast<uint32_t>(value);
}

// Returns the checked text unchanged, since it serves as the key of the failures map. Checking it
// here keeps misspelt properties out of that map.
std::string parseSelector(const std::string& text) {
  if (text != "piri" && text != "pbid" && text != "ppid") {
    throw UsageError("the property is piri, pbid or ppid, not '" + text + "'");
  }
  return text;
}

// Zero is refused because a status given through here stands for a failure. Failures are taken
// back with separate words: heal, ok or clear.
int32_t parseStatus(const std::string& text) {
  int64_t value = parseInteger(text, "STATUS");
  if (value == 0 || value < INT32_MIN || value > INT32_MAX) {
    throw UsageError("STATUS must be a non-zero 32-bit status");
  }
  return static_cast<int32_t>(value);
}

void addAudioProcess(const std::string& directory, Words& words) {
  SimAudioProcess process;
  process.objectId = parseObjectId(words.take("OBJECT_ID"));
  while (!words.empty()) {
    std::string option = words.take("option");
    if (option == "--pid") {
      process.pid = parsePid(words.take("pid"));
    } else if (option == "--bundle-id") {
      process.bundleId = words.take("bundle identifier");
    } else if (option == "--recording") {
      process.runningInput = true;
    } else {
      throw UsageError("unknown option '" + option + "' of add-audio-process");
    }
  }
  changeAudioProcesses(directory, [&](AudioProcessesDescription& audio) {
    // Only the object id has to be unique. The pid is optional and is not compared with those of
    // other objects.
    if (audio.process(process.objectId)) {
      throw CommandError("an audio process object " + std::to_string(process.objectId) + " exists");
    }
    audio.processes.push_back(process);
  });
}

void changeAudioProcess(const std::string& directory, Words& words) {
  uint32_t objectId = parseObjectId(words.take("OBJECT_ID"));
  std::string action = words.take("action");
  // Filled for fail, and the selector for heal as well; the other actions leave them alone and the
  // callback does not read them there.
  std::string selector;
  int32_t status = 0;
  if (action == "fail") {
    selector = parseSelector(words.take("property"));
    status = parseStatus(words.take("STATUS"));
  } else if (action == "heal") {
    selector = parseSelector(words.take("property"));
  } else if (action != "record" && action != "stop" && action != "remove") {
    throw UsageError("audio-process takes record, stop, fail, heal or remove, not '" + action +
                     "'");
  }
  // All words are judged before the file is opened, so a bad property or status is a usage error
  // even when the object does not exist.
  words.finish();
  changeAudioProcesses(directory, [&](AudioProcessesDescription& audio) {
    SimAudioProcess* process = audio.process(objectId);
    if (!process) {
      throw CommandError("no audio process object " + std::to_string(objectId));
    }
    if (action == "record") {
      process->runningInput = true;
    } else if (action == "stop") {
      process->runningInput = false;
    } else if (action == "fail") {
      // Assigned by key, so failing the same property again replaces its status, while failures of
      // the other properties stay.
      process->failures[selector] = status;
    } else if (action == "heal") {
      // Erasing a property that was not failing does nothing, so heal can be repeated.
      process->failures.erase(selector);
    } else {
      // Only remove is left here, as other actions were refused above. The pointer difference
      // gives the index, and process must not be used afterwards.
      audio.processes.erase(audio.processes.begin() + (process - audio.processes.data()));
    }
  });
}

void setAudioProcessList(const std::string& directory, Words& words) {
  std::string action = words.take("fail or ok");
  // ok keeps this zero, so one member both sets and ends the failure of the list.
  int32_t status = 0;
  if (action == "fail") {
    status = parseStatus(words.take("STATUS"));
  } else if (action != "ok") {
    throw UsageError("audio-process-list takes fail STATUS or ok");
  }
  words.finish();
  changeAudioProcesses(directory,
                       [&](AudioProcessesDescription& audio) { audio.listStatus = status; });
}

// defaults read SUITE KEY | write SUITE KEY JSON | delete SUITE KEY
void changeDefaults(const std::string& directory, Words& words, std::ostream& out) {
  std::string action = words.take("read, write or delete");
  if (action != "read" && action != "write" && action != "delete") {
    throw UsageError("defaults takes read, write or delete");
  }
  std::string suite = words.take("suite name");
  std::string key = words.take("key");
  std::optional<PlistValue> value;
  if (action == "write") {
    std::string text = words.take("value as JSON");
    auto json = parseJsonWithin<nlohmann::json>(text);
    // value stays empty for text that is not JSON and for JSON that has no property-list form;
    // both end in the same usage error.
    if (!json.is_discarded()) value = plistFromJson(json);
    if (!value) throw UsageError("'" + text + "' is no property-list value in JSON");
  }
  words.finish();
  // This command goes through the suite's own interface and does not take the desktop lock itself.
  auto defaults = SimSharedDefaultsSuites(directory).open(suite);
  if (!defaults) throw CommandError("cannot open the defaults suite '" + suite + "'");
  if (action == "read") {
    auto stored = defaults->object(key);
    // A key that is not set fails without output, so a script can tell it from every stored value.
    if (!stored) throw CommandError("'" + key + "' is not set in " + suite);
    // dump() without an indent writes compact JSON, so each value takes one line.
    out << plistToJson(*stored)->dump() << "\n";
  } else if (action == "write") {
    // value was filled above for exactly this action, so it can be dereferenced here.
    if (!defaults->set(key, *value)) throw CommandError("cannot write the defaults suite");
  } else if (!defaults->remove(key)) {
    // Reached for delete alone: the condition of this branch has already tried the removal, and
    // its body runs only when that failed.
    throw CommandError("cannot write the defaults suite");
  }
}

void postNotification(const std::string& directory, Words& words) {
  std::string name = words.take("notification name");
  words.finish();
  if (!SimNotifyCenter(directory).post(name)) throw CommandError("cannot post '" + name + "'");
}

// Loads the audio file, applies `change` and saves it, under the desktop lock.
void changeAudio(const std::string& directory, const std::function<void(AudioSettings&)>& change) {
  // Follows the same order as changeDesktop: lock, load, change, save. A callback that throws
  // leaves the audio file untouched.
  auto lock = lockDesktop(directory);
  std::string error;
  auto settings = loadAudioSettings(directory, &error);
  if (!settings) throw CommandError(joinPath(directory, kAudioFile) + ": " + error);
  change(*settings);
  if (!saveAudioSettings(directory, *settings)) throw CommandError("cannot write the audio file");
}

// Both bounds are included. The callers pass bounds between 1 and 1 << 20, which makes the
// narrowing cast exact; a new caller must keep low at 0 or more and high within 32 bits.
uint32_t parseCount(const std::string& text, const char* what, int64_t low, int64_t high) {
  int64_t value = parseInteger(text, what);
  if (value < low || value > high) throw UsageError(std::string(what) + " out of range");
  return static_cast<uint32_t>(value);
}

void setAudioSource(const std::string& directory, Words& words) {
  std::string kind = words.take("tone, silence, noise or file");
  // A new record and not an edit of the stored one: a frequency or amplitude that is not given
  // goes back to its default and does not keep the last setting.
  AudioSource source;
  if (kind == "tone") {
    source.kind = SignalKind::tone;
  } else if (kind == "silence") {
    source.kind = SignalKind::silence;
  } else if (kind == "noise") {
    source.kind = SignalKind::noise;
  } else if (kind == "file") {
    source.kind = SignalKind::file;
    source.file = words.take("WAV file");
  } else {
    throw UsageError("audio source takes tone, silence, noise or file");
  }
  while (!words.empty()) {
    std::string option = words.take("option");
    if (option == "--frequency") {
      source.frequency = parseNumber(words.take("frequency"), "frequency");
    } else if (option == "--amplitude") {
      source.amplitude = parseNumber(words.take("amplitude"), "amplitude");
    } else {
      throw UsageError("unknown option '" + option + "' of audio source");
    }
  }
  // The format stays as it was set.
  changeAudio(directory, [&](AudioSettings& settings) {
    // These four members belong to the audio format command. Without copying them, choosing a
    // source would reset the format to the defaults of a new AudioSource.
    source.sampleRate = settings.source.sampleRate;
    source.channels = settings.source.channels;
    source.bitsPerChannel = settings.source.bitsPerChannel;
    source.isFloat = settings.source.isFloat;
    settings.source = source;
  });
}

void setAudioFormat(const std::string& directory, Words& words) {
  // Serves only as a holder for the options: a member that is still empty was not given and is
  // skipped in the callback.
  AudioSource format;
  while (!words.empty()) {
    std::string option = words.take("option");
    if (option == "--rate") {
      format.sampleRate = parseNumber(words.take("sample rate"), "sample rate");
      if (!(*format.sampleRate > 0)) throw UsageError("sample rate must be positive");
    } else if (option == "--channels") {
      format.channels = parseCount(words.take("channels"), "channels", 1, 64);
    } else if (option == "--bits") {
      format.bitsPerChannel = parseCount(words.take("bits"), "bits", 8, 64);
    } else if (option == "--float") {
      std::string value = words.take("on or off");
      if (value != "on" && value != "off") throw UsageError("--float takes on or off");
      format.isFloat = value == "on";
    } else {
      throw UsageError("unknown option '" + option + "' of audio format");
    }
  }
  // Only the options given change; a file source takes the rest from its file.
  changeAudio(directory, [&](AudioSettings& settings) {
    // Each member is copied only when it was given, so "--channels 1" leaves the rate, the bits
    // and the float setting as they are.
    if (format.sampleRate) settings.source.sampleRate = format.sampleRate;
    if (format.channels) settings.source.channels = format.channels;
    if (format.bitsPerChannel) settings.source.bitsPerChannel = format.bitsPerChannel;
    if (format.isFloat) settings.source.isFloat = format.isFloat;
  });
}

// Chooses by the first word. The settings that write go through changeAudio and so take the
// desktop lock, while show and objects only load and print.
void changeAudioCommand(const std::string& directory, Words& words, std::ostream& out) {
  std::string what = words.take("audio setting");
  if (what == "source") {
    setAudioSource(directory, words);
  } else if (what == "format") {
    setAudioFormat(directory, words);
  } else if (what == "buffer") {
    // The upper bound is 1048576 frames.
    uint32_t frames = parseCount(words.take("frames"), "frames", 1, 1 << 20);
    words.finish();
    changeAudio(directory, [&](AudioSettings& settings) { settings.bufferFrames = frames; });
  } else if (what == "fault") {
    // The call name is stored as it was typed and is not compared with a list here.
    std::string call = words.take("call name");
    std::string status = words.take("status or clear");
    words.finish();
    // An empty code stands for clear. That leaves 0 free to be set as a status, which parseStatus
    // would refuse, so the range is tested by hand.
    std::optional<int32_t> code;
    if (status != "clear") {
      int64_t value = parseInteger(status, "status");
      if (value < INT32_MIN || value > INT32_MAX) throw UsageError("status out of range");
      code = static_cast<int32_t>(value);
    }
    changeAudio(directory, [&](AudioSettings& settings) {
      if (code) {
        settings.faults[call] = *code;
      } else {
        // Clearing a call that has no fault does nothing, so clear succeeds either way.
        settings.faults.erase(call);
      }
    });
  } else if (what == "preflight") {
    std::string first = words.take("available, unavailable or a service");
    // The first word decides the form of the command. These two words switch availability and end
    // it; another word is taken as the name of a service, with a result to follow.
    if (first == "available" || first == "unavailable") {
      words.finish();
      changeAudio(directory, [&](AudioSettings& settings) {
        settings.preflight.available = first == "available";
      });
      return;
    }
    std::string result = words.take("result or clear");
    words.finish();
    // Works as for fault above: empty removes the service's result, and 0 can be stored as a
    // result.
    std::optional<int32_t> code;
    if (result != "clear") {
      int64_t value = parseInteger(result, "result");
      if (value < INT32_MIN || value > INT32_MAX) throw UsageError("result out of range");
      code = static_cast<int32_t>(value);
    }
    changeAudio(directory, [&](AudioSettings& settings) {
      if (code) {
        settings.preflight.results[first] = *code;
      } else {
        settings.preflight.results.erase(first);
      }
    });
  } else if (what == "show") {
    words.finish();
    std::string error;
    // The file is loaded and written out again, not copied, so a malformed one is reported with
    // its fault and not printed.
    auto settings = loadAudioSettings(directory, &error);
    if (!settings) throw CommandError(joinPath(directory, kAudioFile) + ": " + error);
    out << serializeAudioSettings(*settings);
  } else if (what == "objects") {
    words.finish();
    AudioState state = loadAudioState(directory);
    for (const auto& tap : state.taps) {
      out << "tap " << tap.id << " pid " << tap.pid << " uuid " << tap.uid << "\n";
    }
    for (const auto& device : state.devices) {
      out << "device " << device.id << " pid " << device.pid << " uid " << device.uid
          << (device.running ? " running" : " stopped") << "\n";
    }
  } else {
    throw UsageError("unknown audio setting '" + what + "'");
  }
}

void changeSystem(const std::string& directory, Words& words) {
  std::string what = words.take("version or clock-rate");
  std::string value = words.take("value");
  words.finish();
  // The value is judged before the lock is taken, and the setting's name with it, so the two
  // branches further down have only version and clock-rate to tell apart.
  if (what == "version") {
    if (!parseVersion(value)) throw UsageError("a version is MAJOR.MINOR[.PATCH]");
  } else if (what == "clock-rate") {
    if (!(parseNumber(value, "clock rate") > 0)) throw UsageError("clock rate must be positive");
  } else {
    throw UsageError("system takes version or clock-rate");
  }
  auto lock = lockDesktop(directory);
  std::string error;
  auto settings = loadSystemSettings(directory, &error);
  if (!settings) throw CommandError(joinPath(directory, kSystemFile) + ": " + error);
  if (what == "version") {
    // The version is stored as typed; its parsed form was only needed for the check.
    settings->version = value;
  } else {
    // Parsed a second time from the same text, which passed above, so this call cannot throw.
    settings->clockRate = parseNumber(value, "clock rate");
  }
  if (!saveSystemSettings(directory, *settings)) throw CommandError("cannot write the system file");
}

// Loads signing.json, applies `change` and saves it, under the desktop lock.
void changeSigning(const std::string& directory,
                   const std::function<void(SigningRegistry&)>& change) {
  // Signing, unsigning and signing faults all go through here, so they share one file and exclude
  // each other through the desktop lock.
  auto lock = lockDesktop(directory);
  std::string error;
  auto registry = loadSigningRegistry(directory, &error);
  if (!registry) throw CommandError(joinPath(directory, kSigningFile) + ": " + error);
  change(*registry);
  if (!saveSigningRegistry(directory, *registry)) {
    throw CommandError("cannot write the signing registry");
  }
}

// sign PATH --identifier ID [--team TEAM] [--anchor apple-generic|adhoc] [--check-status S]
void signExecutable(const std::string& directory, Words& words) {
  std::string path = words.take("executable path");
  SignedExecutable executable;
  // Remembers that the option was given. It is the one option that sign requires, and the test can
  // only be made once all words are read.
  bool hasIdentifier = false;
  while (!words.empty()) {
    std::string option = words.take("option");
    if (option == "--identifier") {
      executable.identity.identifier = words.take("signing identifier");
      hasIdentifier = true;
    } else if (option == "--team") {
      executable.identity.teamIdentifier = words.take("team identifier");
    } else if (option == "--anchor") {
      std::string anchor = words.take("anchor");
      if (anchor == "apple-generic") {
        executable.identity.anchor = SigningAnchor::appleGeneric;
      } else if (anchor == "adhoc") {
        // An ad-hoc signature is stored as having no anchor.
        executable.identity.anchor = SigningAnchor::none;
      } else {
        throw UsageError("--anchor takes apple-generic or adhoc");
      }
    } else if (option == "--check-status") {
      // This status belongs to the one executable, in contrast to "signing-fault check", which
      // sets a single status for the whole registry.
      executable.checkStatus = parseStatus(words.take("STATUS"));
    } else {
      throw UsageError("unknown option '" + option + "'");
    }
  }
  if (!hasIdentifier) throw UsageError("sign needs --identifier");
  // The record is replaced whole, so signing a path again without --team drops the team it had.
  // The path is the key exactly as typed, and unsign has to spell it the same way.
  changeSigning(directory,
                [&](SigningRegistry& registry) { registry.executables[path] = executable; });
}

void unsignExecutable(const std::string& directory, Words& words) {
  std::string path = words.take("executable path");
  words.finish();
  // Erasing a path that was never signed does nothing, so unsign succeeds either way.
  changeSigning(directory, [&](SigningRegistry& registry) { registry.executables.erase(path); });
}

// signing-fault guest-pid PID STATUS | guest-path PATH STATUS | check STATUS | clear
void setSigningFault(const std::string& directory, Words& words) {
  // The three kinds of fault are kept apart, by pid, by executable path and as one status for
  // signature checks, so setting one leaves the others in force.
  std::string kind = words.take("guest-pid, guest-path, check or clear");
  if (kind == "guest-pid") {
    int32_t pid = parsePid(words.take("PID"));
    int32_t status = parseStatus(words.take("STATUS"));
    words.finish();
    changeSigning(directory,
                  [&](SigningRegistry& registry) { registry.guestFailuresByPid[pid] = status; });
  } else if (kind == "guest-path") {
    std::string path = words.take("executable path");
    int32_t status = parseStatus(words.take("STATUS"));
    words.finish();
    changeSigning(directory,
                  [&](SigningRegistry& registry) { registry.guestFailuresByPath[path] = status; });
  } else if (kind == "check") {
    int32_t status = parseStatus(words.take("STATUS"));
    words.finish();
    changeSigning(directory, [&](SigningRegistry& registry) { registry.checkStatus = status; });
  } else if (kind == "clear") {
    words.finish();
    // All three kinds of fault go at once. The signed executables stay, together with the check
    // status that sign may have given them.
    changeSigning(directory, [](SigningRegistry& registry) {
      registry.guestFailuresByPid.clear();
      registry.guestFailuresByPath.clear();
      registry.checkStatus.reset();
    });
  } else {
    throw UsageError("signing-fault takes guest-pid, guest-path, check or clear");
  }
}

// The whole file is parsed before the first step runs, so a malformed scenario changes nothing.
// The words of a step are judged only when its turn comes, so the steps before a bad one stay
// applied.
int runScenario(const std::string& directory, Words& words, const Clock& clock, std::ostream& out,
                std::ostream& err) {
  std::string path = words.take("scenario file");
  words.finish();
  std::string text = readNamedFile(path, kDesktopFileLimit, "scenario file");
  std::string error;
  auto steps = parseScenario(text, &error);
  if (!steps) throw CommandError(path + ": " + error);
  // Taken after the file has been read, so reading and parsing do not count against the times of
  // the steps.
  double start = clock.now();
  for (size_t i = 0; i < steps->size(); ++i) {
    const ScenarioStep& step = (*steps)[i];
    // The wait is measured from the start of the run, so the time a step takes does not push the
    // later ones back: with start 100, a step at 2 and a clock at 100.5, it waits 1.5 seconds.
    clock.sleepFor(start + step.at - clock.now());
    // Each step takes and releases the desktop lock for itself, so other programs can work on the
    // desktop between steps. The inner call catches its own usage and command errors and returns
    // them as a status.
    int status = runToolCommand(directory, step.command, clock, out, err);
    if (status != kToolOk) {
      // The step is counted from 0, as in the parser's scenario[0] messages, and its own error
      // text has already been written. Its status becomes that of the whole run.
      err << "simdesk: scenario step " << i << " failed\n";
      return status;
    }
  }
  return kToolOk;
}

}  // namespace

// This text is kept by hand and nothing ties it to the code, so a new command or option has to be
// added here as well as in its function. It is printed for help and after each usage error, and
// tests look for its opening "usage: simdesk".
std::string toolUsage() {
  return R"(usage: simdesk [--desktop DIR] COMMAND [ARGUMENTS]

The desktop is DIR, else $MERVANTO_SIMDESK, else the private per-user default.

  create                                 make an empty desktop, every permission granted
  show                                   print the desktop file
  add-app PID [OPTIONS]                  add an application
      --bundle-id ID  --name NAME  --bundle-path PATH  --executable-path PATH
      --parent-pid PID  --launch-time SECONDS  --hidden  --active  --terminated
      --call-cost SECONDS  --hides-web-content  --accepts both|manual|enhanced|none
      --manual-write-status CODE  --switch-on AXManualAccessibility|AXEnhancedUserInterface
      --window TREE.json[@X,Y,W,H]       (repeatable)
  import-dump DUMP.json [--first-pid PID] add the applications of a Parleyscope tree
                                         dump (pids from PID, default 1000)
  remove-app PID
  app PID hide|show|activate|terminate
  app PID restart [--pid NEW_PID] [--launch-time SECONDS]
  add-window PID TREE.json [--frame X,Y,W,H] [--minimized] [--layer N]
                           [--window-server-bounds X,Y,W,H]
  window PID INDEX minimize|unminimize|remove
  window PID INDEX frame X,Y,W,H
  window PID INDEX tree TREE.json
  permission NAME grant|revoke
  permission camera granted|denied|undetermined|restricted
  camera-prompt grant|deny|ignore        how the user answers a camera prompt
  window-list available|unavailable
  switches                               print the switches programs have set
  add-process PID [--parent-pid PID] [--executable-path PATH]
                                         add a process that is no application
  process PID exit|forget                the process has gone / the pid is real again
  add-audio-process OBJECT_ID [--pid PID] [--bundle-id ID] [--recording]
  audio-process OBJECT_ID record|stop|remove
  audio-process OBJECT_ID fail piri|pbid|ppid STATUS
  audio-process OBJECT_ID heal piri|pbid|ppid
  audio-process-list fail STATUS|ok      make the list of audio process objects fail
  scenario FILE                          run timed steps, then exit
  defaults read SUITE KEY                print a shared defaults value as JSON
  defaults write SUITE KEY JSON          set it (integers without, reals with a fraction)
  defaults delete SUITE KEY
  notify NAME                            post a system-wide notification
  audio source tone|silence|noise [--frequency HZ] [--amplitude A]
  audio source file WAV                  what the system output plays (WAV relative
                                         to the desktop directory or absolute)
  audio format [--rate HZ] [--channels N] [--bits 16|32|64] [--float on|off]
  audio buffer FRAMES                    sample frames per IO buffer
  audio fault CALL STATUS|clear          make a Core Audio call answer STATUS
  audio preflight available|unavailable  whether the permission preflight loads
  audio preflight SERVICE RESULT|clear   its result for a service
  audio show                             print the audio file
  audio objects                          list the taps and devices that exist
  system version MAJOR.MINOR[.PATCH]     the operating-system version
  system clock-rate RATE                 desktop clock seconds per real second
  sign PATH --identifier ID [--team TEAM] [--anchor apple-generic|adhoc]
           [--check-status STATUS]      record who signed an executable
  unsign PATH                            the executable is unsigned again
  signing-fault guest-pid PID STATUS     inspecting that process fails
  signing-fault guest-path PATH STATUS   inspecting processes of that executable fails
  signing-fault check STATUS             every signature check answers STATUS
  signing-fault clear                    no more code-signing faults
  install-camera-pair --into DIR [--helper EXE] [--extension EXE] [--identifier ID]
           [--version V] [--build B] [--team T] [--unsigned]
                                         lay out, register and sign the camera helper's
                                         bundle with the extension's inside it
  register-app BUNDLE                    the application registry finds the bundle's
                                         application there
  unregister-app ID                      it knows no application with that identifier
  camera-app --name NAME|--uid UID [--seconds S] [--snapshot FILE.png]
           [--snapshot-after SECONDS]   read a virtual camera like a video-call app
  push-frames --name NAME|--uid UID --as PATH [--count N] [--fps F]
           [--colour RRGGBB]            feed a camera's sink as the executable PATH
  camera-fault refuse-add|refuse-remove NAME_OR_UID
                                         the camera system refuses that device
  camera-fault clear                     no more camera faults
  add-camera UID --name NAME [--type builtIn|external|continuity] [--model M]
           [--transport CODE]            add a physical camera (plugged, idle)
  camera UID plug|unplug|in-use|idle|remove
  camera UID format WxH FPS              the size and rate of its pictures
  camera UID deliver on|off              whether a running capture gets pictures
  camera-list                            print the cameras file
  system-extension none                  no system extension is installed
  system-extension active VERSION BUILD [--identifier ID] [--disabled]
           [--uninstalling] [--awaiting-approval]
                                         the active extension
  system-extension approval needed|not-needed
                                         whether an activation asks for approval
  system-extension result completed|reboot|CODE
                                         how an activation finishes
  system-extension error DOMAIN CODE DESCRIPTION | error clear
                                         every request fails with that error
  system-extension delay SECONDS         the wait before a request's answers
  system-extension show                  print the extension state
  install-launchctl PATH [--standin EXE] install the launchctl stand-in at PATH
  launchctl bootout|bootout-wait|other STATUS
                                         exit status of bootout (without, with
                                         --wait) and of other commands
  launchctl print STATUS...              exit statuses of successive print calls
  launchctl hang COMMAND...|none         commands of the stand-in that never end
  launchctl calls                        print the stand-in's calls, one a line
  launchctl show                         print the stand-in's settings
)";
}

// Asks the camera and extension groups first, then compares the name with the commands of this
// file. A usage error prints its message and the whole usage text, a command error its message
// alone, and the two give different statuses. runScenario calls this again for each step, so it
// keeps no state between calls.
int runToolCommand(const std::string& directory, const std::vector<std::string>& command,
                   const Clock& clock, std::ostream& out, std::ostream& err) {
  try {
    Words words(command);
    std::string name = words.take("command");
    if (isCameraCommand(name)) {
      std::string usageError;
      std::error_code ignored;
      // On Linux this link leads to the running program. The form with an error code gives an
      // empty path on failure; the throwing form would raise an exception that neither catch
      // clause below handles.
      std::string self = std::filesystem::canonical("/proc/self/exe", ignored).string();
      // The camera group reads the complete command again, name included, and does not go on from
      // words.
      auto status = runCameraCommand(directory, command, self, out, err, usageError);
      // An empty status means that the words were wrong. Throwing here sends the camera group's
      // text through the same handler as every other usage error.
      if (!status) throw UsageError(usageError);
      return *status;
    }
    if (isExtensionCommand(name)) {
      std::error_code ignored;
      std::string self = std::filesystem::canonical("/proc/self/exe", ignored).string();
      // Goes on from words, whose first entry has been taken. This group reports its errors by
      // throwing, so a return means success.
      runExtensionCommand(directory, name, words, self, out);
      return kToolOk;
    }
    if (name == "create") {
      create(directory, words);
    } else if (name == "show") {
      words.finish();
      // Loading first means that the output is the program's own form of the desktop, and that a
      // malformed file is reported and not printed.
      out << serializeDesktop(loadOrFail(directory));
    } else if (name == "add-app") {
      addApplication(directory, words);
    } else if (name == "import-dump") {
      importDump(directory, words);
    } else if (name == "remove-app") {
      removeApplication(directory, words);
    } else if (name == "app") {
      changeApplication(directory, words, clock);
    } else if (name == "add-window") {
      addWindow(directory, words);
    } else if (name == "window") {
      changeWindow(directory, words);
    } else if (name == "permission") {
      setPermission(directory, words);
    } else if (name == "camera-prompt") {
      setCameraPrompt(directory, words);
    } else if (name == "window-list") {
      setWindowList(directory, words);
    } else if (name == "switches") {
      words.finish();
      out << serializeSwitches(loadSwitches(directory));
    } else if (name == "add-process") {
      addProcess(directory, words);
    } else if (name == "process") {
      changeProcess(directory, words);
    } else if (name == "add-audio-process") {
      addAudioProcess(directory, words);
    } else if (name == "audio-process") {
      changeAudioProcess(directory, words);
    } else if (name == "audio-process-list") {
      setAudioProcessList(directory, words);
    } else if (name == "audio") {
      changeAudioCommand(directory, words, out);
    } else if (name == "system") {
      changeSystem(directory, words);
    } else if (name == "scenario") {
      // Returns at once because a scenario has a status of its own, that of the step that failed;
      // falling through would report success.
      return runScenario(directory, words, clock, out, err);
    } else if (name == "defaults") {
      changeDefaults(directory, words, out);
    } else if (name == "notify") {
      postNotification(directory, words);
    } else if (name == "sign") {
      signExecutable(directory, words);
    } else if (name == "unsign") {
      unsignExecutable(directory, words);
    } else if (name == "signing-fault") {
      setSigningFault(directory, words);
    } else {
      // No desktop has been opened at this point, so an unknown name is reported even when the
      // directory does not exist.
      throw UsageError("unknown command '" + name + "'");
    }
    return kToolOk;
  } catch (const UsageError& e) {
    err << "simdesk: " << e.what() << "\n" << toolUsage();
    return kToolUsage;
  } catch (const CommandError& e) {
    err << "simdesk: " << e.what() << "\n";
    return kToolFailed;
  }
}

}  // namespace mervanto::simdesk
