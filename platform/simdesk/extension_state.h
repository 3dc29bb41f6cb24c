// The simulated desktop's system-extension state, system-extension.json: the
// active extension, how the next requests go, and the requests made so far.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/system_extensions.h"

namespace mervanto::simdesk {

inline constexpr char kExtensionStateFile[] = "system-extension.json";

// One request a program submitted, in order.
struct ExtensionRequestRecord {
  std::string kind;  // "activation" or "properties"
  std::string identifier;
  bool operator==(const ExtensionRequestRecord&) const = default;
};

struct ExtensionState {
  // The extension the system runs; none when nothing is installed.
  std::optional<SystemExtensionProperties> active;
  // An activation asks for the user's approval instead of finishing.
  bool needsApproval = false;
  // The result an activation finishes with (the raw value: 0 completed, 1 after reboot).
  int64_t result = 0;
  // Every request fails with this (an activation after asking for approval).
  std::optional<SystemExtensionError> error;
  // Seconds before a request's calls begin.
  double delay = 0;
  std::vector<ExtensionRequestRecord> requests;
  bool operator==(const ExtensionState&) const = default;
};

// Nothing installed when the file is missing; nothing with `error` set when it is
// malformed.
std::optional<ExtensionState> loadExtensionState(const std::string& directory, std::string* error);
std::string serializeExtensionState(const ExtensionState& state);
// Replaces the file atomically; false when it cannot be written.
bool saveExtensionState(const std::string& directory, const ExtensionState& state);

// The result's word: "completed", "reboot", or the raw value for others.
std::string extensionResultWord(int64_t result);
std::optional<int64_t> parseExtensionResultWord(const std::string& word);

}  // namespace mervanto::simdesk
