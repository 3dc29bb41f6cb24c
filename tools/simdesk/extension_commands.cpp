// The system-extension and launchctl commands of the simdesk tool.
#include "tools/simdesk/extension_commands.h"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <optional>
#include <ostream>

#include "platform/files.h"
#include "platform/simdesk/desktop_file.h"
#include "platform/simdesk/extension_state.h"
#include "platform/simdesk/launchctl_file.h"

namespace mervanto::simdesk {
namespace {

namespace fs = std::filesystem;

constexpr char kDefaultExtensionIdentifier[] = "com.mervanto.desktop.camera.extension";

int64_t parseInteger(const std::string& text, const char* what, int64_t low, int64_t high) {
  int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < low || value > high) {
    throw UsageError(std::string(what) + " must be an integer from " + std::to_string(low) +
                     " to " + std::to_string(high));
  }
  return value;
}

int parseStatus(const std::string& text) {
  return static_cast<int>(parseInteger(text, "an exit status", 0, 255));
}

template <typename Change>
void changeExtensionState(const std::string& directory, Change change) {
  auto lock = FileLock::acquire(joinPath(directory, kDesktopLockFile));
  if (!lock) throw CommandError("cannot open the desktop " + directory + " (run create first)");
  std::string error;
  auto state = loadExtensionState(directory, &error);
  if (!state) throw CommandError(joinPath(directory, kExtensionStateFile) + ": " + error);
  change(*state);
  if (!saveExtensionState(directory, *state)) {
    throw CommandError("cannot write " + joinPath(directory, kExtensionStateFile));
  }
}

// system-extension none | active VERSION BUILD [...] | approval needed|not-needed |
// result completed|reboot|CODE | error DOMAIN CODE DESCRIPTION | error clear |
// delay SECONDS | show
void changeSystemExtension(const std::string& directory, Words& words, std::ostream& out) {
  std::string action = words.take("none, active, approval, result, error, delay or show");
  if (action == "show") {
    words.finish();
    std::string error;
    auto state = loadExtensionState(directory, &error);
    if (!state) throw CommandError(joinPath(directory, kExtensionStateFile) + ": " + error);
    out << serializeExtensionState(*state);
    return;
  }
  if (action == "none") {
    words.finish();
    changeExtensionState(directory, [](ExtensionState& state) { state.active.reset(); });
  } else if (action == "active") {
    SystemExtensionProperties active{kDefaultExtensionIdentifier, "", "", true, false, false};
    active.bundleShortVersion = words.take("short version");
    active.bundleVersion = words.take("build");
    while (!words.empty()) {
      std::string option = words.take("option");
      if (option == "--identifier") {
        active.bundleIdentifier = words.take("identifier");
      } else if (option == "--disabled") {
        active.isEnabled = false;
      } else if (option == "--uninstalling") {
        active.isUninstalling = true;
      } else if (option == "--awaiting-approval") {
        active.isAwaitingUserApproval = true;
      } else {
        throw UsageError("unknown option '" + option + "' of system-extension active");
      }
    }
    changeExtensionState(directory, [&](ExtensionState& state) { state.active = active; });
  } else if (action == "approval") {
    std::string word = words.take("needed or not-needed");
    if (word != "needed" && word != "not-needed") {
      throw UsageError("system-extension approval takes needed or not-needed");
    }
    words.finish();
    changeExtensionState(directory,
                         [&](ExtensionState& state) { state.needsApproval = word == "needed"; });
  } else if (action == "result") {
    auto result = parseExtensionResultWord(words.take("result"));
    if (!result) throw UsageError("system-extension result takes completed, reboot or an integer");
    words.finish();
    changeExtensionState(directory, [&](ExtensionState& state) { state.result = *result; });
  } else if (action == "error") {
    std::string domain = words.take("error domain or clear");
    std::optional<SystemExtensionError> error;
    if (domain != "clear") {
      int64_t code = parseInteger(words.take("error code"), "an error code", INT32_MIN, INT32_MAX);
      error = SystemExtensionError{domain, code, words.take("error description")};
    }
    words.finish();
    changeExtensionState(directory, [&](ExtensionState& state) { state.error = error; });
  } else if (action == "delay") {
    std::string text = words.take("seconds");
    double seconds = 0;
    auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (failure != std::errc() || end != text.data() + text.size() || !std::isfinite(seconds) ||
        seconds < 0 || seconds > 3600) {
      throw UsageError("a delay is a number of seconds from 0 to 3600");
    }
    words.finish();
    changeExtensionState(directory, [&](ExtensionState& state) { state.delay = seconds; });
  } else {
    throw UsageError(
        "system-extension takes none, active, approval, result, error, delay or "
        "show, not '" +
        action + "'");
  }
}

template <typename Change>
void changeLaunchctl(const std::string& directory, Change change) {
  auto lock = FileLock::acquire(joinPath(directory, kDesktopLockFile));
  if (!lock) throw CommandError("cannot open the desktop " + directory + " (run create first)");
  std::string error;
  auto settings = loadLaunchctlSettings(directory, &error);
  if (!settings) throw CommandError(joinPath(directory, kLaunchctlFile) + ": " + error);
  change(*settings);
  if (!saveLaunchctlSettings(directory, *settings)) {
    throw CommandError("cannot write " + joinPath(directory, kLaunchctlFile));
  }
}

// install-launchctl PATH [--standin EXE]
void installLaunchctl(const std::string& directory, Words& words,
                      const std::string& simdeskExecutable) {
  std::string target = words.take("path of the tool");
  std::string standin =
      (fs::path(simdeskExecutable).parent_path() / kLaunchctlStandinName).string();
  while (!words.empty()) {
    std::string option = words.take("option");
    if (option != "--standin") throw UsageError("unknown option '" + option + "'");
    standin = words.take("stand-in executable");
  }
  std::error_code error;
  std::string path = fs::absolute(target, error).lexically_normal().string();
  fs::create_directories(fs::path(path).parent_path(), error);
  // A fresh file: a process may still run the old one.
  fs::remove(path, error);
  if (!fs::copy_file(standin, path, error)) {
    throw CommandError("cannot copy " + standin + " to " + path + ": " + error.message());
  }
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec,
                  error);
  changeLaunchctl(directory, [&](LaunchctlSettings& settings) { settings.path = path; });
}

// launchctl bootout|bootout-wait|other STATUS | print STATUS... | hang COMMAND... |
// hang none | calls | show
void changeLaunchctlCommand(const std::string& directory, Words& words, std::ostream& out) {
  std::string action = words.take("bootout, bootout-wait, print, other, hang, calls or show");
  if (action == "calls") {
    words.finish();
    for (const auto& call : loadLaunchctlCalls(directory)) {
      std::string line;
      for (const auto& argument : call)
        line += (line.empty() ? "" : " ") + argument;
      out << line << "\n";
    }
    return;
  }
  if (action == "show") {
    words.finish();
    std::string error;
    auto settings = loadLaunchctlSettings(directory, &error);
    if (!settings) throw CommandError(joinPath(directory, kLaunchctlFile) + ": " + error);
    out << readRegularFile(joinPath(directory, kLaunchctlFile), kSettingsFileLimit)
               .value_or("{}\n");
    return;
  }
  if (action == "bootout" || action == "bootout-wait" || action == "other") {
    int status = parseStatus(words.take("exit status"));
    words.finish();
    changeLaunchctl(directory, [&](LaunchctlSettings& settings) {
      (action == "bootout" ? settings.bootout
       : action == "other" ? settings.other
                           : settings.bootoutWait) = status;
    });
  } else if (action == "print") {
    std::vector<int> statuses{parseStatus(words.take("exit status"))};
    while (!words.empty())
      statuses.push_back(parseStatus(words.take("exit status")));
    changeLaunchctl(directory, [&](LaunchctlSettings& settings) { settings.print = statuses; });
  } else if (action == "hang") {
    std::vector<std::string> commands{words.take("command or none")};
    while (!words.empty())
      commands.push_back(words.take("command"));
    if (commands == std::vector<std::string>{"none"}) commands.clear();
    changeLaunchctl(directory, [&](LaunchctlSettings& settings) { settings.hang = commands; });
  } else {
    throw UsageError(
        "launchctl takes bootout, bootout-wait, print, other, hang, calls or show, "
        "not '" +
        action + "'");
  }
}

}  // namespace

bool isExtensionCommand(const std::string& name) {
  return name == "system-extension" || name == "install-launchctl" || name == "launchctl";
}

void runExtensionCommand(const std::string& directory, const std::string& name, Words& words,
                         const std::string& simdeskExecutable, std::ostream& out) {
  if (name == "system-extension") {
    changeSystemExtension(directory, words, out);
  } else if (name == "install-launchctl") {
    installLaunchctl(directory, words, simdeskExecutable);
  } else if (name == "launchctl") {
    changeLaunchctlCommand(directory, words, out);
  } else {
    throw UsageError("unknown command '" + name + "'");
  }
}

}  // namespace mervanto::simdesk
