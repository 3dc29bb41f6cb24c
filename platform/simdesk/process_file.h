// The files of a desktop directory that describe processes: the processes that are
// not registered applications (processes.json) and Core Audio's process objects
// (audio-processes.json), with parsing and atomic saving.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mervanto::simdesk {

inline constexpr char kProcessesFile[] = "processes.json";
inline constexpr char kAudioProcessesFile[] = "audio-processes.json";

// A process that is no registered application: a renderer, a helper, an XPC service.
struct SimProcess {
  int32_t pid = 0;
  int32_t parentPid = 1;
  std::optional<std::string> executablePath;
  // The process has gone: its pid stays simulated but no longer exists.
  bool exited = false;
  bool operator==(const SimProcess&) const = default;
};

struct ProcessesDescription {
  std::vector<SimProcess> processes;
  bool operator==(const ProcessesDescription&) const = default;

  // The first process with `pid`, if any.
  SimProcess* process(int32_t pid);
  const SimProcess* process(int32_t pid) const;
};

// One audio process object.
struct SimAudioProcess {
  uint32_t objectId = 0;
  // Absent: the process-id property cannot be read.
  std::optional<int32_t> pid;
  // Absent: the bundle-identifier property reads as an empty reference.
  std::optional<std::string> bundleId;
  bool runningInput = false;
  // Property selector as four characters ("piri", "pbid", "ppid") to the status
  // every read of it fails with.
  std::map<std::string, int32_t> failures;
  bool operator==(const SimAudioProcess&) const = default;
};

struct AudioProcessesDescription {
  // When not 0, both reads of the process-object list fail with this status.
  int32_t listStatus = 0;
  std::vector<SimAudioProcess> processes;
  bool operator==(const AudioProcessesDescription&) const = default;

  SimAudioProcess* process(uint32_t objectId);
  const SimAudioProcess* process(uint32_t objectId) const;
};

// Parsing answers nothing on malformed input and then describes the fault in *error.
std::optional<ProcessesDescription> parseProcesses(std::string_view text, std::string* error);
std::string serializeProcesses(const ProcessesDescription& processes);
std::optional<AudioProcessesDescription> parseAudioProcesses(std::string_view text,
                                                             std::string* error);
std::string serializeAudioProcesses(const AudioProcessesDescription& audio);

// A missing file reads as an empty description. Saving replaces the file atomically.
std::optional<ProcessesDescription> loadProcesses(const std::string& directory, std::string* error);
bool saveProcesses(const std::string& directory, const ProcessesDescription& processes);
std::optional<AudioProcessesDescription> loadAudioProcesses(const std::string& directory,
                                                            std::string* error);
bool saveAudioProcesses(const std::string& directory, const AudioProcessesDescription& audio);

}  // namespace mervanto::simdesk
