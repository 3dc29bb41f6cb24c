// Parsing of scenario files.
#include "tools/simdesk/scenario.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "platform/json_depth.h"

namespace mervanto::simdesk {

// Turns the text of a scenario into steps in one pass: it parses the JSON within the shared depth
// limit, checks each item in turn and stops at the first fault, naming its place as in
// scenario[2].at. Steps read before the fault are dropped with it.
std::optional<std::vector<ScenarioStep>> parseScenario(std::string_view text, std::string* error) {
  auto fail = [&](const std::string& what) {
    if (error) *error = what;
    return std::nullopt;
  };
  auto root = parseJsonWithin<nlohmann::json>(text);
  if (root.is_discarded() || !root.is_array()) return fail("scenario: must be a JSON array");
  std::vector<ScenarioStep> steps;
  for (size_t i = 0; i < root.size(); ++i) {
    std::string where = "scenario[" + std::to_string(i) + "]";
    const nlohmann::json& item = root[i];
    if (!item.is_object()) return fail(where + ": must be an object");
    auto at = item.find("at");
    // The type is tested first because get<double> throws on a value that is not a number.
    if (at == item.end() || !at->is_number() || !std::isfinite(at->get<double>()) ||
        at->get<double>() < 0) {
      return fail(where + ".at: must be a number of seconds, 0 or more");
    }
    auto command = item.find("command");
    if (command == item.end() || !command->is_array() || command->empty()) {
      return fail(where + ".command: must be a non-empty array of strings");
    }
    ScenarioStep step;
    step.at = at->get<double>();
    for (const nlohmann::json& word : *command) {
      if (!word.is_string()) return fail(where + ".command: must be a non-empty array of strings");
      step.command.push_back(word.get<std::string>());
    }
    // The array was found non-empty above, so the first word exists. Refusing this name keeps a
    // scenario from running itself without end, which runScenario relies on.
    if (step.command[0] == "scenario") return fail(where + ".command: cannot run a scenario");
    steps.push_back(std::move(step));
  }
  return steps;
}

}  // namespace mervanto::simdesk
