// Parsing of the camera service's commands.
#include "camera-helper/helper_commands.h"

#include <nlohmann/json.hpp>

#include "platform/json_depth.h"

namespace mervanto {
namespace {

using nlohmann::json;

// Turns one line of JSON into a command value, without keeping any state. The parser picks the
// command by its exact name and leaves the arguments to small readers. An unusable "active" or
// "level" falls back to a default, unusable texts give an empty set, and an unusable app name
// makes the whole command ignored.
bool activeArgument(const json& object) {
  auto it = object.find("active");
  return it != object.end() && it->is_boolean() && it->get<bool>();
}

double levelArgument(const json& object) {
  auto it = object.find("level");
  // Integers and reals both count, so 2 gives 2.0, but true and "0.5" give 0.
  if (it == object.end() || !it->is_number()) return 0;
  return it->get<double>();
}

HelperCommand branding(const json& object) {
  auto it = object.find("appName");
  if (it == object.end() || !it->is_string()) return IgnoredCommand{};
  const auto& name = it->get_ref<const std::string&>();
  if (name.empty()) return IgnoredCommand{};
  return SetBranding{name};
}

SetPlaceholderTexts placeholderTexts(const json& object) {
  SetPlaceholderTexts command;
  auto it = object.find("texts");
  if (it == object.end() || !it->is_object()) return command;
  // All values are checked before any is stored, so one wrong value drops the whole set:
  // {"openApp":"a","starting":1} gives no texts.
  for (const auto& [key, value] : it->items()) {
    if (!value.is_string()) return SetPlaceholderTexts{};
  }
  for (const auto& [key, value] : it->items()) {
    const auto& text = value.get_ref<const std::string&>();
    command.received.emplace(key, text);
    // A key that names no placeholder kind stays in `received` only.
    if (auto kind = placeholderMessage(key)) command.texts.emplace(*kind, text);
  }
  return command;
}

}  // namespace

HelperCommand parseHelperCommand(std::string_view line) {
  json object = parseJsonWithin<json>(line);
  if (!object.is_object()) return IgnoredCommand{};
  auto command = object.find("command");
  // get_ref throws on a value of another type, so the string check has to come first.
  if (command == object.end() || !command->is_string()) return IgnoredCommand{};
  const auto& name = command->get_ref<const std::string&>();
  if (name == "set_transcribing") return SetTranscribing{activeArgument(object)};
  if (name == "set_preview") return SetPreview{activeArgument(object)};
  if (name == "set_usage_monitoring") return SetUsageMonitoring{activeArgument(object)};
  if (name == "set_audio_level") return SetAudioLevel{levelArgument(object)};
  if (name == "set_branding") return branding(object);
  if (name == "set_placeholder_texts") return placeholderTexts(object);
  return IgnoredCommand{};
}

}  // namespace mervanto
