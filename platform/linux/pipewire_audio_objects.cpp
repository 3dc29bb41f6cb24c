// The audio process objects of the PipeWire server.
#include "platform/linux/pipewire_audio_objects.h"

#include <algorithm>

#include "platform/audio_hardware.h"
#include "platform/linux/recording_process.h"
#include "platform/linux/running_program.h"
#include "platform/proc_processes.h"

namespace mervanto::linuxdesk {

PipeWireAudioObjects::~PipeWireAudioObjects() {
  disconnect();
}

void PipeWireAudioObjects::disconnect() {
  // The watch unbinds through the session's loop, so it goes first.
  watch_.reset();
  session_.reset();
  streams_.clear();
}

bool PipeWireAudioObjects::refresh() {
  if (session_ && session_->lost()) disconnect();
  if (!session_) {
    ConnectOutcome outcome = ConnectOutcome::unreachable;
    session_ = PipeWireSession::connect("Voicewatch", kGraphAnswerSeconds, &outcome);
    if (!session_) return false;
    watch_ = std::make_unique<PipeWireGraphWatch>(*session_);
  }
  auto graph = watch_->current(kGraphAnswerSeconds);
  if (!graph) {
    disconnect();
    return false;
  }
  streams_.clear();
  ProcProcesses processes(procRoot_);
  for (AudioInputStream& stream : audioInputStreams(*graph)) {
    auto pid = recordingProcess(stream.declaredPid, stream.connectedPid, procRoot_, uid_);
    // The name a stream gives itself is a claim as much as its pid: the program of the
    // process that records, where it can be read, names it instead.
    if (pid) {
      if (std::optional<std::string> exe = processes.executablePath(*pid)) {
        std::string program = runningProgramPath(std::move(*exe));
        stream.binary = streamName(program.substr(program.rfind('/') + 1));
      }
    }
    streams_.push_back({std::move(stream), pid});
  }
  return true;
}

const PipeWireAudioObjects::Recording* PipeWireAudioObjects::stream(AudioObjectID object) const {
  for (const Recording& recording : streams_) {
    if (recording.stream.node == object) return &recording;
  }
  return nullptr;
}

OSStatus PipeWireAudioObjects::getPropertyDataSize(AudioObjectID object,
                                                   const AudioObjectPropertyAddress& address,
                                                   uint32_t* size) {
  if (object != kAudioObjectSystemObject) return kAudioHardwareBadObjectError;
  if (address.mSelector != kAudioHardwarePropertyProcessObjectList) {
    return kAudioHardwareUnknownPropertyError;
  }
  if (!refresh()) return kAudioHardwareNotRunningError;
  *size = static_cast<uint32_t>(streams_.size() * sizeof(AudioObjectID));
  return kAudioHardwareNoError;
}

OSStatus PipeWireAudioObjects::getObjectListData(AudioObjectID object,
                                                 const AudioObjectPropertyAddress& address,
                                                 std::vector<AudioObjectID>* ids) {
  if (object != kAudioObjectSystemObject) return kAudioHardwareBadObjectError;
  if (address.mSelector != kAudioHardwarePropertyProcessObjectList) {
    return kAudioHardwareUnknownPropertyError;
  }
  if (!session_) return kAudioHardwareNotRunningError;
  ids->resize(std::min(ids->size(), streams_.size()));
  for (size_t k = 0; k < ids->size(); ++k)
    (*ids)[k] = streams_[k].stream.node;
  return kAudioHardwareNoError;
}

OSStatus PipeWireAudioObjects::getUInt32Data(AudioObjectID object,
                                             const AudioObjectPropertyAddress& address,
                                             uint32_t* value) {
  const Recording* found = stream(object);
  if (found == nullptr) return kAudioHardwareBadObjectError;
  switch (address.mSelector) {
    case kAudioProcessPropertyIsRunningInput:
      *value = found->stream.fromMicrophone ? 1 : 0;
      return kAudioHardwareNoError;
    case kAudioProcessPropertyPID:
      if (!found->pid) return kAudioHardwareUnknownPropertyError;
      *value = static_cast<uint32_t>(*found->pid);
      return kAudioHardwareNoError;
    default:
      return kAudioHardwareUnknownPropertyError;
  }
}

OSStatus PipeWireAudioObjects::getStringData(AudioObjectID object,
                                             const AudioObjectPropertyAddress& address,
                                             std::string* value) {
  const Recording* found = stream(object);
  if (found == nullptr) return kAudioHardwareBadObjectError;
  if (address.mSelector != kAudioProcessPropertyBundleID) {
    return kAudioHardwareUnknownPropertyError;
  }
  *value = found->stream.binary;
  return kAudioHardwareNoError;
}

}  // namespace mervanto::linuxdesk
