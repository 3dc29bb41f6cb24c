// Parsing, serialising and saving of processes.json and audio-processes.json.
#include "platform/simdesk/process_file.h"

#include <set>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "platform/files.h"
#include "platform/simdesk/json_fields.h"

namespace mervanto::simdesk {

namespace {

using namespace json_fields;

// Turns the text of the two process files into descriptions and back. Loading goes through the
// parse functions, which hand a build function to parseWith; the builder checks each field as it
// reads it and reports a fault through fail together with its place, such as "processes[0].pid".
// Saving serialises the description and replaces the file. The serialisers leave out several
// fields that hold their default, so those defaults must agree with the ones the builders fill in.
const Json& list(const Json& root, const char* key, const std::string& where) {
  requireObject(root, where);
  return array(root, key, where);
}

ProcessesDescription buildProcesses(const Json& root) {
  ProcessesDescription description;
  const Json& items = list(root, "processes", "processes");
  // Pids seen so far: process() answers the first match, so a second entry with the same pid could
  // never be found.
  std::set<int32_t> seen;
  for (size_t i = 0; i < items.size(); ++i) {
    std::string where = "processes[" + std::to_string(i) + "]";
    const Json& item = items[i];
    if (!item.is_object()) fail(where, "must be an object");
    SimProcess process;
    auto pid = integer(item, "pid", where, 1, INT32_MAX);
    // The next step dereferences pid, so this relies on fail not returning.
    if (!pid) fail(where + ".pid", "is required");
    process.pid = static_cast<int32_t>(*pid);
    if (!seen.insert(process.pid).second) fail(where + ".pid", "appears twice");
    // Unlike pid, a parent may be 0; without the field it is 1, the same default as in SimProcess.
    process.parentPid =
        static_cast<int32_t>(integer(item, "parentPid", where, 0, INT32_MAX).value_or(1));
    process.executablePath = string(item, "executablePath", where);
    process.exited = boolean(item, "exited", where, false);
    description.processes.push_back(std::move(process));
  }
  return description;
}

// The selectors a failure may be given for, built once on first use. The error text in
// buildAudioProcesses spells out the same three, so a new selector has to be added in both places.
const std::set<std::string>& failingSelectors() {
  static const std::set<std::string> selectors{"piri", "pbid", "ppid"};
  return selectors;
}

AudioProcessesDescription buildAudioProcesses(const Json& root) {
  AudioProcessesDescription description;
  const Json& items = list(root, "processes", "audio-processes");
  // The status belongs to the list as a whole, so it sits beside "processes" in the root object;
  // without it the list reads normally (0).
  description.listStatus = static_cast<int32_t>(
      integer(root, "listStatus", "audio-processes", INT32_MIN, INT32_MAX).value_or(0));
  std::set<uint32_t> seen;
  for (size_t i = 0; i < items.size(); ++i) {
    std::string where = "processes[" + std::to_string(i) + "]";
    const Json& item = items[i];
    if (!item.is_object()) fail(where, "must be an object");
    SimAudioProcess process;
    // Starts at 2 because 1 is Core Audio's system object and 0 its unknown object, neither of
    // which can be a process. The upper bound lets the cast to uint32_t keep the value.
    auto objectId = integer(item, "objectId", where, 2, UINT32_MAX);
    if (!objectId) fail(where + ".objectId", "is required");
    process.objectId = static_cast<uint32_t>(*objectId);
    if (!seen.insert(process.objectId).second) fail(where + ".objectId", "appears twice");
    // Left empty when the file has no pid, which is a state of its own (the property cannot be
    // read) and so gets no default.
    if (auto pid = integer(item, "pid", where, INT32_MIN, INT32_MAX)) {
      process.pid = static_cast<int32_t>(*pid);
    }
    process.bundleId = string(item, "bundleId", where);
    process.runningInput = boolean(item, "runningInput", where, false);
    if (const Json* failures = member(item, "failures")) {
      if (!failures->is_object()) fail(where + ".failures", "must be an object");
      for (const auto& [selector, status] : failures->items()) {
        // Checked before the status is read, so a misspelt selector is reported by name instead of
        // being stored and never matching.
        if (!failingSelectors().count(selector)) {
          fail(where + ".failures." + selector, "is not piri, pbid or ppid");
        }
        auto code = integer(*failures, selector.c_str(), where + ".failures", INT32_MIN, INT32_MAX);
        // 0 means success in Core Audio, so it cannot stand for a failure.
        if (!code || *code == 0) fail(where + ".failures." + selector, "must be a non-zero status");
        process.failures[selector] = static_cast<int32_t>(*code);
      }
    }
    description.processes.push_back(std::move(process));
  }
  return description;
}

}  // namespace

// Searches in file order. The pointer leads into the vector, so it is good for editing the entry
// in place, but adding or removing processes can leave it dangling.
SimProcess* ProcessesDescription::process(int32_t pid) {
  for (SimProcess& p : processes) {
    if (p.pid == pid) return &p;
  }
  return nullptr;
}

const SimProcess* ProcessesDescription::process(int32_t pid) const {
  // The cast picks the non-const overload, which does the search without changing anything;
  // without it this function would call itself forever.
  return const_cast<ProcessesDescription*>(this)->process(pid);
}

SimAudioProcess* AudioProcessesDescription::process(uint32_t objectId) {
  for (SimAudioProcess& p : processes) {
    if (p.objectId == objectId) return &p;
  }
  return nullptr;
}

const SimAudioProcess* AudioProcessesDescription::process(uint32_t objectId) const {
  return const_cast<AudioProcessesDescription*>(this)->process(objectId);
}

std::optional<ProcessesDescription> parseProcesses(std::string_view text, std::string* error) {
  return parseWith<ProcessesDescription>(text, error, &buildProcesses);
}

// Checks nothing: callers must keep pids positive and distinct, since parseProcesses refuses a
// file that breaks this.
std::string serializeProcesses(const ProcessesDescription& description) {
  Json items = Json::array();
  for (const SimProcess& process : description.processes) {
    Json item = Json::object();
    item["pid"] = process.pid;
    item["parentPid"] = process.parentPid;
    if (process.executablePath) item["executablePath"] = *process.executablePath;
    // Written just when true; the builder reads a missing field as false.
    if (process.exited) item["exited"] = true;
    items.push_back(std::move(item));
  }
  // nlohmann takes a braced list of pairs that start with a string as an object, so this is an
  // object with the one key "processes", not an array.
  return Json{{"processes", items}}.dump(2) + "\n";
}

std::optional<AudioProcessesDescription> parseAudioProcesses(std::string_view text,
                                                             std::string* error) {
  return parseWith<AudioProcessesDescription>(text, error, &buildAudioProcesses);
}

std::string serializeAudioProcesses(const AudioProcessesDescription& description) {
  Json root = Json::object();
  if (description.listStatus != 0) root["listStatus"] = description.listStatus;
  Json items = Json::array();
  for (const SimAudioProcess& process : description.processes) {
    Json item = Json::object();
    item["objectId"] = process.objectId;
    if (process.pid) item["pid"] = *process.pid;
    // Tests presence, not content: an empty identifier is still written and stays distinct from an
    // absent one.
    if (process.bundleId) item["bundleId"] = *process.bundleId;
    item["runningInput"] = process.runningInput;
    if (!process.failures.empty()) {
      Json failures = Json::object();
      for (const auto& [selector, status] : process.failures)
        failures[selector] = status;
      item["failures"] = std::move(failures);
    }
    items.push_back(std::move(item));
  }
  root["processes"] = std::move(items);
  return root.dump(2) + "\n";
}

std::optional<ProcessesDescription> loadProcesses(const std::string& directory,
                                                  std::string* error) {
  return loadFileWith<ProcessesDescription>(joinPath(directory, kProcessesFile), kDesktopFileLimit,
                                            error, &parseProcesses);
}

bool saveProcesses(const std::string& directory, const ProcessesDescription& processes) {
  // Writes the whole description, so a caller changing one process must pass all the others along,
  // usually by loading first.
  return writeFileAtomically(joinPath(directory, kProcessesFile), serializeProcesses(processes));
}

std::optional<AudioProcessesDescription> loadAudioProcesses(const std::string& directory,
                                                            std::string* error) {
  return loadFileWith<AudioProcessesDescription>(joinPath(directory, kAudioProcessesFile),
                                                 kDesktopFileLimit, error, &parseAudioProcesses);
}

bool saveAudioProcesses(const std::string& directory, const AudioProcessesDescription& audio) {
  return writeFileAtomically(joinPath(directory, kAudioProcessesFile),
                             serializeAudioProcesses(audio));
}

}  // namespace mervanto::simdesk
