// Reading and updating the switches file under an advisory lock.
#include "platform/simdesk/switch_file.h"

#include <nlohmann/json.hpp>

#include "platform/files.h"
#include "platform/json_depth.h"
#include "platform/simdesk/desktop_file.h"

namespace mervanto::simdesk {

namespace {

using Json = nlohmann::ordered_json;

// Only `pid` is required. Another known key may be absent, but when present it must have the right
// type or the whole record is refused; a JSON null counts as present and wrong. Unknown keys are
// ignored.
std::optional<SwitchRecord> recordFrom(const Json& item) {
  if (!item.is_object()) return std::nullopt;
  auto pid = item.find("pid");
  if (pid == item.end() || !pid->is_number_integer()) return std::nullopt;
  SwitchRecord record;
  record.instance.pid = pid->get<int32_t>();
  if (auto b = item.find("bundleIdentifier"); b != item.end()) {
    if (!b->is_string()) return std::nullopt;
    record.instance.bundleIdentifier = b->get<std::string>();
  }
  if (auto t = item.find("launchTime"); t != item.end()) {
    // Accepts whole numbers too, so a hand-written launch time of 12 reads as 12.0.
    if (!t->is_number()) return std::nullopt;
    record.instance.launchTime = t->get<double>();
  }
  if (auto s = item.find("switches"); s != item.end()) {
    if (!s->is_object()) return std::nullopt;
    for (const auto& [name, value] : s->items()) {
      if (!value.is_boolean()) return std::nullopt;
      record.values[name] = value.get<bool>();
    }
  }
  if (auto w = item.find("writes"); w != item.end()) {
    if (!w->is_object()) return std::nullopt;
    for (const auto& [name, count] : w->items()) {
      if (!count.is_number_integer()) return std::nullopt;
      record.writes[name] = count.get<int64_t>();
    }
  }
  return record;
}

}  // namespace

// All or nothing: one bad record discards the list, so callers never get part of a file. For
// [{"pid": 1}, {}] the second item has no pid and the error is "switches[1]: malformed record".
// `error` may be null and is left untouched on success.
std::optional<std::vector<SwitchRecord>> parseSwitches(std::string_view text, std::string* error) {
  Json root = parseJsonWithin<Json>(text);
  if (root.is_discarded() || !root.is_array()) {
    if (error) *error = "switches: must be a JSON array";
    return std::nullopt;
  }
  std::vector<SwitchRecord> records;
  for (size_t i = 0; i < root.size(); ++i) {
    auto record = recordFrom(root[i]);
    if (!record) {
      if (error) *error = "switches[" + std::to_string(i) + "]: malformed record";
      return std::nullopt;
    }
    records.push_back(std::move(*record));
  }
  return records;
}

// An absent bundle identifier or launch time is left out and not written as null, since
// `recordFrom` would refuse a null. The two maps are written even when empty.
std::string serializeSwitches(const std::vector<SwitchRecord>& records) {
  Json root = Json::array();
  for (const SwitchRecord& record : records) {
    Json item = Json::object();
    item["pid"] = record.instance.pid;
    if (record.instance.bundleIdentifier) {
      item["bundleIdentifier"] = *record.instance.bundleIdentifier;
    }
    if (record.instance.launchTime) item["launchTime"] = *record.instance.launchTime;
    Json values = Json::object();
    for (const auto& [name, value] : record.values)
      values[name] = value;
    item["switches"] = values;
    Json writes = Json::object();
    for (const auto& [name, count] : record.writes)
      writes[name] = count;
    item["writes"] = writes;
    root.push_back(item);
  }
  return root.dump(2) + "\n";
}

std::vector<SwitchRecord> loadSwitches(const std::string& directory) {
  auto text = readRegularFile(joinPath(directory, kSwitchesFile), kSettingsFileLimit);
  if (!text) return {};
  // Malformed content also reads as no records, and its error message is dropped.
  return parseSwitches(*text, nullptr).value_or(std::vector<SwitchRecord>{});
}

// All three parts of the instance must match, so a reused pid with another launch time finds
// nothing. The pointer refers into `records` and is valid only while that vector lives and is not
// resized.
const SwitchRecord* findSwitchRecord(const std::vector<SwitchRecord>& records,
                                     const AppInstance& instance) {
  for (const SwitchRecord& record : records) {
    if (record.instance == instance) return &record;
  }
  return nullptr;
}

std::optional<std::vector<SwitchRecord>> recordSwitchWrite(const std::string& directory,
                                                           const AppInstance& instance,
                                                           const std::string& name, bool value) {
  // Held until the function returns, so the read, the count and the write form one step. Otherwise
  // two writers could load the same count and one increment would be lost.
  auto lock = FileLock::acquire(joinPath(directory, kSwitchesLockFile));
  if (!lock) return std::nullopt;
  std::vector<SwitchRecord> records = loadSwitches(directory);
  SwitchRecord* record = nullptr;
  for (SwitchRecord& candidate : records) {
    if (candidate.instance == instance) record = &candidate;
  }
  if (!record) {
    records.push_back(SwitchRecord{instance, {}, {}});
    // Taken after the append, because growing the vector can move its elements. Nothing may be
    // added to `records` while this pointer is in use.
    record = &records.back();
  }
  record->values[name] = value;
  // A new switch starts at 0. Writing the same value again still counts: setting a switch to true
  // twice leaves the value true and the count 2.
  record->writes[name] += 1;
  // On failure the updated records are not returned, so a caller cannot take an unsaved write for
  // a recorded one.
  if (!writeFileAtomically(joinPath(directory, kSwitchesFile), serializeSwitches(records))) {
    return std::nullopt;
  }
  return records;
}

}  // namespace mervanto::simdesk
