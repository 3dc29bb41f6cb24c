// WebAccessibility: web content switches with a crash-safe record.
#include "Parleyscope/web_accessibility.h"

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "Parleyscope/ax.h"
#include "platform/private_file.h"

namespace mervanto {
namespace {

using nlohmann::json;

// Launch times closer than this belong to the same launch.
constexpr double kLaunchTimeTolerance = 0.001;

}  // namespace

WebAccessibility::WebAccessibility(Accessibility& accessibility, Workspace& workspace,
                                   std::optional<std::string> stateDirectory, uid_t stateOwner)
    : accessibility_(accessibility),
      workspace_(workspace),
      statePath_(stateDirectory ? joinPath(*stateDirectory, kStateFileName) : std::string()),
      stateOwner_(stateOwner) {}

void WebAccessibility::setPersists(bool persists) {
  std::lock_guard guard(lock_);
  persists_ = persists;
}

void WebAccessibility::prepare(const RunningApplication& application, MeetingApp app) {
  std::lock_guard guard(lock_);
  if (closed_ || prepared_.count(application.pid)) return;
  prepared_[application.pid] = app;
  auto result = AX::enableWebAccessibility(AX::application(accessibility_, application.pid));
  if (result == WebAccessibilityChange::none) return;
  changes_[application.pid] = Change{application.pid,
                                     application.bundleIdentifier,
                                     application.launchDate,
                                     app,
                                     result == WebAccessibilityChange::manual,
                                     result == WebAccessibilityChange::enhanced};
  persist();
}

void WebAccessibility::restore(const MeetingAppSet& apps) {
  std::lock_guard guard(lock_);
  for (auto it = prepared_.begin(); it != prepared_.end();) {
    auto [pid, app] = *it;
    if (!apps.count(app)) {
      ++it;
      continue;
    }
    if (auto change = changes_.find(pid); change != changes_.end()) {
      if (!undo(change->second, false)) {
        ++it;  // stays prepared; retried later
        continue;
      }
      changes_.erase(change);
    }
    it = prepared_.erase(it);
  }
  persist();
  // The session's setting serves every application; it goes once none is prepared.
  if (prepared_.empty()) accessibility_.restoreSessionSetting();
}

void WebAccessibility::restoreAll() {
  std::lock_guard guard(lock_);
  closed_ = true;
  for (auto it = changes_.begin(); it != changes_.end();) {
    it = undo(it->second, false) ? changes_.erase(it) : std::next(it);
  }
  persist();
  accessibility_.restoreSessionSetting();
}

void WebAccessibility::recover() {
  std::lock_guard guard(lock_);
  if (!persists_ || statePath_.empty()) return;
  accessibility_.recoverSessionSetting();
  // A file someone else could have written is not ours to act on: as if absent.
  auto text = readTrustedStateFile(statePath_, stateOwner_);
  if (!text) return;
  for (const auto& change : parseChanges(*text).value_or(std::vector<Change>{})) {
    if (!undo(change, true)) {
      changes_[change.pid] = change;
      prepared_[change.pid] = change.app;
    }
  }
  persist();
}

void WebAccessibility::persist() {
  if (!persists_ || statePath_.empty()) return;
  if (changes_.empty()) {
    removeFile(statePath_);
    return;
  }
  std::vector<Change> changes;
  for (const auto& [pid, change] : changes_)
    changes.push_back(change);
  writeFileAtomically(statePath_, serializeChanges(changes), 0600);
}

bool WebAccessibility::undo(const Change& change, bool recovering) {
  auto running = workspace_.runningApplication(change.pid);
  bool hasLaunch = running && running->launchDate;
  double launch = hasLaunch ? *running->launchDate : 0;
  if (recovering && (!hasLaunch || !change.launchedAt)) return true;
  running = workspace_.runningApplication(change.pid);
  if (!running || running->terminated) return true;
  // The pid now belongs to another application.
  if (running->bundleIdentifier != change.bundleIdentifier) return true;
  // Same application, later launch: its switches died with the earlier instance.
  if (hasLaunch != change.launchedAt.has_value()) return true;
  if (hasLaunch && std::fabs(launch - *change.launchedAt) >= kLaunchTimeTolerance) return true;
  AXElement element = AX::application(accessibility_, change.pid);
  bool manualOff = true;
  if (change.manual) {
    manualOff = accessibility_.setAttributeValue(element, AX::manualAccessibility, false) ==
                kAXErrorSuccess;
    if (!change.enhanced) return manualOff;
  }
  if (change.enhanced) {
    bool enhancedOff = accessibility_.setAttributeValue(element, AX::enhancedUserInterface,
                                                        false) == kAXErrorSuccess;
    return enhancedOff && manualOff;
  }
  return true;
}

std::optional<std::string> readTrustedStateFile(const std::string& path, uid_t owner) {
  ReadFailure failure = ReadFailure::kNone;
  auto text = readPrivateFile(path, owner, WebAccessibility::kMaxStateFileSize, &failure);
  // A record too long to be ours is undecodable, not absent, so that it is replaced.
  if (!text && failure == ReadFailure::kTooLarge) return std::string();
  return text;
}

std::string serializeChanges(const std::vector<WebAccessibility::Change>& changes) {
  json array = json::array();
  for (const auto& change : changes) {
    json object = {{"pid", change.pid},
                   {"app", rawValue(change.app)},
                   {"manual", change.manual},
                   {"enhanced", change.enhanced}};
    if (change.bundleIdentifier) object["bundleIdentifier"] = *change.bundleIdentifier;
    if (change.launchedAt) object["launchedAt"] = *change.launchedAt;
    array.push_back(std::move(object));
  }
  return array.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::optional<std::vector<WebAccessibility::Change>> parseChanges(std::string_view text) {
  json array = json::parse(text, nullptr, false);
  if (!array.is_array()) return std::nullopt;
  std::vector<WebAccessibility::Change> changes;
  for (const auto& object : array) {
    if (!object.is_object()) return std::nullopt;
    WebAccessibility::Change change;
    auto pid = object.find("pid");
    if (pid == object.end() || !pid->is_number_integer()) return std::nullopt;
    auto value = pid->get<int64_t>();
    if (value < std::numeric_limits<int32_t>::min() ||
        value > std::numeric_limits<int32_t>::max()) {
      return std::nullopt;
    }
    change.pid = static_cast<int32_t>(value);
    if (auto it = object.find("bundleIdentifier"); it != object.end()) {
      if (!it->is_string()) return std::nullopt;
      change.bundleIdentifier = it->get<std::string>();
    }
    if (auto it = object.find("launchedAt"); it != object.end()) {
      if (!it->is_number()) return std::nullopt;
      change.launchedAt = it->get<double>();
    }
    auto app = object.find("app");
    if (app == object.end() || !app->is_string()) return std::nullopt;
    auto kind = meetingAppFromRawValue(app->get<std::string>());
    if (!kind) return std::nullopt;
    change.app = *kind;
    for (auto [key, field] : std::initializer_list<std::pair<const char*, bool*>>{
             {"manual", &change.manual}, {"enhanced", &change.enhanced}}) {
      auto it = object.find(key);
      if (it == object.end() || !it->is_boolean()) return std::nullopt;
      *field = it->get<bool>();
    }
    changes.push_back(std::move(change));
  }
  return changes;
}

}  // namespace mervanto
