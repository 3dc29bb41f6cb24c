// The audio process objects of the PipeWire server.
#include "platform/linux/pipewire_audio_objects.h"

#include <algorithm>

#include "platform/audio_hardware.h"
#include "platform/linux/pid_namespaces.h"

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
  streams_ = audioInputStreams(*graph);
  for (AudioInputStream& stream : streams_) {
    if (stream.pid && stream.connectedPid)
      stream.pid = pidOutsideNamespace(*stream.pid, *stream.connectedPid, procRoot_);
  }
  return true;
}

const AudioInputStream* PipeWireAudioObjects::stream(AudioObjectID object) const {
  for (const AudioInputStream& stream : streams_) {
    if (stream.node == object) return &stream;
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
    (*ids)[k] = streams_[k].node;
  return kAudioHardwareNoError;
}

OSStatus PipeWireAudioObjects::getUInt32Data(AudioObjectID object,
                                             const AudioObjectPropertyAddress& address,
                                             uint32_t* value) {
  const AudioInputStream* found = stream(object);
  if (found == nullptr) return kAudioHardwareBadObjectError;
  switch (address.mSelector) {
    case kAudioProcessPropertyIsRunningInput:
      *value = found->fromMicrophone ? 1 : 0;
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
  const AudioInputStream* found = stream(object);
  if (found == nullptr) return kAudioHardwareBadObjectError;
  if (address.mSelector != kAudioProcessPropertyBundleID) {
    return kAudioHardwareUnknownPropertyError;
  }
  *value = found->binary;
  return kAudioHardwareNoError;
}

}  // namespace mervanto::linuxdesk
