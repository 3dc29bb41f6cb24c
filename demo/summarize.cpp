// Demo helper: echoes the monitor's output lines, each followed by a plain summary.
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace {

using nlohmann::json;

// The member `key` of `object`, or null when it has none.
json member(const json& object, const char* key) {
  auto found = object.find(key);
  return found == object.end() ? json() : *found;
}

bool isTrue(const json& value) {
  return value.is_boolean() && value.get<bool>();
}

// "Alice Martin, Bob Chen", or "nobody" for an empty list.
std::string joinNames(const json& names) {
  std::string text;
  for (const json& name : names) {
    if (!name.is_string()) continue;
    text += (text.empty() ? "" : ", ") + name.get<std::string>();
  }
  return text.empty() ? "nobody" : text;
}

// One reading, e.g. "meet: 4 people, speaking: Bob Chen"; nothing when malformed.
std::optional<std::string> describeReading(const json& reading) {
  if (!reading.is_object()) return std::nullopt;
  json app = member(reading, "app");
  json participants = member(reading, "participants");
  if (!app.is_string() || !participants.is_number_integer()) return std::nullopt;
  long long count = participants.get<long long>();
  std::string text =
      app.get<std::string>() + ": " + std::to_string(count) + (count == 1 ? " person" : " people");
  if (isTrue(member(reading, "blind"))) {
    text += ", window not visible, speakers unknown";
  } else {
    text += ", speaking: " + joinNames(member(reading, "speakers"));
  }
  json unnamed = member(reading, "unnamed");
  if (unnamed.is_number_integer() && unnamed.get<long long>() > 0)
    text += ", " + std::to_string(unnamed.get<long long>()) + " without a name";
  if (isTrue(member(reading, "truncated"))) text += ", maybe incomplete";
  return text;
}

// The summary of one output line; nothing when the text is not such a line.
std::optional<std::string> summarize(std::string_view text) {
  json line = json::parse(text, nullptr, false);
  if (!line.is_object()) return std::nullopt;
  json readings = member(line, "readings");
  if (!readings.is_array()) return std::nullopt;
  if (readings.empty()) return "no meeting seen";
  std::string summary;
  for (const json& reading : readings) {
    auto described = describeReading(reading);
    if (!described) return std::nullopt;
    summary += (summary.empty() ? "" : " | ") + *described;
  }
  return summary;
}

}  // namespace

// Each input line is printed as it is; when it holds an output line (from its first
// "{" on), the summary follows on the next line, lined up under the JSON.
int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    std::cout << line << '\n';
    size_t brace = line.find('{');
    if (brace != std::string::npos) {
      if (auto summary = summarize(std::string_view(line).substr(brace)))
        std::cout << std::string(brace, ' ') << *summary << '\n';
    }
    std::cout.flush();  // the demo shows each line as it comes
  }
  return 0;
}
