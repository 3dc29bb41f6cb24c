// Scenario files of the simdesk tool: timed steps, each one tool command.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mervanto::simdesk {

struct ScenarioStep {
  // Seconds from the start of the run.
  double at = 0;
  // A tool command, its name first.
  std::vector<std::string> command;
  bool operator==(const ScenarioStep&) const = default;
};

// Parses a JSON array of {"at": seconds, "command": [strings]} objects. Steps keep
// their file order. Answers nothing on malformed input, with the fault in *error.
std::optional<std::vector<ScenarioStep>> parseScenario(std::string_view text, std::string* error);

}  // namespace mervanto::simdesk
