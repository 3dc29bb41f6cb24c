// Which processes record from an audio input, named by their owning applications,
// and the JSON line that reports them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio_objects.h"
#include "platform/processes.h"
#include "platform/workspace.h"

namespace mervanto {

// One process that records audio.
struct MicProcess {
  // The owning application's bundle identifier, else the process's own audio one.
  std::string bundleId;
  // -1 when Core Audio did not report one.
  int32_t pid = -1;
  bool operator==(const MicProcess&) const = default;
};

struct MicServices {
  AudioObjects& audio;
  Workspace& workspace;
  Processes& processes;
};

// A property address of `selector` in the global scope, main element.
AudioObjectPropertyAddress propertyAddress(uint32_t selector);

// The system's audio process objects; nothing when a read fails.
std::optional<std::vector<AudioObjectID>> listAudioProcessObjects(AudioObjects& audio);
std::optional<uint32_t> readUInt32(AudioObjects& audio, AudioObjectID object, uint32_t selector);
// The same bits as readUInt32, as a signed value.
std::optional<int32_t> readInt32(AudioObjects& audio, AudioObjectID object, uint32_t selector);
// Nothing on error or when the string is empty.
std::optional<std::string> readString(AudioObjects& audio, AudioObjectID object, uint32_t selector);

// The recording processes sorted by bundle identifier, then pid; nothing when the
// list or any running-input or bundle-identifier read fails, so that no partial
// list is ever reported.
std::optional<std::vector<MicProcess>> activeInputProcesses(const MicServices& services);

// {"active":[{"bundleId":...,"pid":...},...]}, compact, without the newline;
// nothing when it cannot be encoded.
std::optional<std::string> encodeActivity(const std::vector<MicProcess>& processes);

}  // namespace mervanto
