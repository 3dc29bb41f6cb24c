// The monitor's standard-input commands.
#include "Parleyscope/monitor_commands.h"

#include <nlohmann/json.hpp>

#include "platform/json_depth.h"

namespace mervanto {
namespace {

using nlohmann::json;

constexpr size_t kMaxClassNames = 8;
constexpr size_t kMaxClassNameLength = 64;

bool isClassNameCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

bool isClassName(const json& value) {
  if (!value.is_string()) return false;
  const auto& name = value.get_ref<const std::string&>();
  if (name.empty() || name.size() > kMaxClassNameLength) return false;
  for (char c : name) {
    if (!isClassNameCharacter(c)) return false;
  }
  return true;
}

std::optional<AppsCommand> appsCommand(const json& object) {
  auto it = object.find("apps");
  if (it == object.end()) return std::nullopt;
  if (it->is_null()) {
    return AppsCommand{{kAllMeetingApps.begin(), kAllMeetingApps.end()}};
  }
  if (!it->is_array()) return std::nullopt;
  AppsCommand command;
  for (const auto& element : *it) {
    if (!element.is_string()) return std::nullopt;
    if (auto app = meetingAppFromRawValue(element.get_ref<const std::string&>())) {
      command.apps.insert(*app);
    }
  }
  return command;
}

std::optional<MarkersCommand> markersCommand(const json& object) {
  auto it = object.find("markers");
  if (it == object.end() || !it->is_object()) return std::nullopt;
  MarkersCommand command;
  for (const auto& [key, value] : it->items()) {
    if (!value.is_array() || value.empty() || value.size() > kMaxClassNames) continue;
    if (!std::all_of(value.begin(), value.end(), isClassName)) continue;
    auto& names = command.markers[key];
    for (const auto& element : value)
      names.push_back(element.get<std::string>());
  }
  return command;
}

}  // namespace

MonitorCommand parseMonitorCommand(std::string_view line) {
  json object = parseJsonWithin<json>(line);
  if (!object.is_object()) return IgnoredLine{};
  if (auto command = appsCommand(object)) return *command;
  if (auto command = markersCommand(object)) return *command;
  return IgnoredLine{};
}

}  // namespace mervanto
