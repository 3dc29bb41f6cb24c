// The record of the web-accessibility switches that programs set on simulated
// applications, kept in the desktop's switches file so tests and the tool can read it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mervanto::simdesk {

// One launch of an application: a restarted application (new pid or new launch
// time) starts with none of the switches of its earlier instance.
struct AppInstance {
  int32_t pid = 0;
  std::optional<std::string> bundleIdentifier;
  std::optional<double> launchTime;
  bool operator==(const AppInstance&) const = default;
};

// What was written to one application instance: the last value of each switch and
// how many accepted writes each switch received.
struct SwitchRecord {
  AppInstance instance;
  std::map<std::string, bool> values;
  std::map<std::string, int64_t> writes;
  bool operator==(const SwitchRecord&) const = default;
};

std::optional<std::vector<SwitchRecord>> parseSwitches(std::string_view text, std::string* error);
std::string serializeSwitches(const std::vector<SwitchRecord>& records);

// The records of `directory`; a missing or unreadable file reads as none.
std::vector<SwitchRecord> loadSwitches(const std::string& directory);

// The record of `instance` among `records`, if any.
const SwitchRecord* findSwitchRecord(const std::vector<SwitchRecord>& records,
                                     const AppInstance& instance);

// Records that `name` was set to `value` on `instance`: under the switches lock,
// reads the file, updates the instance's record and replaces the file atomically.
// Answers the records as written, or nothing when the file could not be written.
std::optional<std::vector<SwitchRecord>> recordSwitchWrite(const std::string& directory,
                                                           const AppInstance& instance,
                                                           const std::string& name, bool value);

}  // namespace mervanto::simdesk
