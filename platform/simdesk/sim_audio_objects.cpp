// Core Audio process objects of the simulated desktop.
#include "platform/simdesk/sim_audio_objects.h"

#include <algorithm>

namespace mervanto::simdesk {

namespace {

// Unpacks a four-character code, highest byte first: each shift brings one byte to the bottom and
// the cast drops the rest, so 0x41424344 gives "ABCD". processReadLocked looks up configured
// failures by this text.
std::string selectorName(uint32_t selector) {
  return std::string{static_cast<char>(selector >> 24), static_cast<char>(selector >> 16),
                     static_cast<char>(selector >> 8), static_cast<char>(selector)};
}

// The gate for process objects. A selector added here also needs its size in getPropertyDataSize
// and a branch in the getter that returns it.
bool isProcessProperty(uint32_t selector) {
  return selector == kAudioProcessPropertyIsRunningInput ||
         selector == kAudioProcessPropertyBundleID || selector == kAudioProcessPropertyPID;
}

}  // namespace

SimAudioObjects::SimAudioObjects(std::string directory) : directory_(std::move(directory)) {
  std::lock_guard lock(mutex_);
  // The data getters never refresh, so this first load gives them something to answer from before
  // any size is asked for.
  refreshLocked();
}

// The caller must hold mutex_.
void SimAudioObjects::refreshLocked() {
  // The stamp is taken before the file is read, so a write that lands in between leaves a
  // differing stamp and causes another load next time.
  FileStamp stamp = fileStamp(joinPath(directory_, kAudioProcessesFile));
  // loaded_ forces the first load even if the file's stamp happens to equal a default FileStamp.
  if (loaded_ && stamp == stamp_) return;
  // Recorded even when the load below fails, so a broken file is not parsed again until it
  // changes.
  stamp_ = stamp;
  loaded_ = true;
  if (auto audio = loadAudioProcesses(directory_, nullptr)) audio_ = std::move(*audio);
}

OSStatus SimAudioObjects::getPropertyDataSize(AudioObjectID object,
                                              const AudioObjectPropertyAddress& address,
                                              uint32_t* size) {
  std::lock_guard lock(mutex_);
  refreshLocked();
  if (object == kAudioObjectSystemObject) {
    if (address.mSelector != kAudioHardwarePropertyProcessObjectList) {
      return kAudioHardwareUnknownPropertyError;
    }
    // A configured list status replaces the size. Otherwise three processes at four bytes per id
    // answer 12.
    if (audio_.listStatus != 0) return audio_.listStatus;
    *size = static_cast<uint32_t>(audio_.processes.size() * sizeof(AudioObjectID));
    return kAudioHardwareNoError;
  }
  const SimAudioProcess* process = nullptr;
  // A zero status is falsy and falls through. The bundle identifier is sized as a pointer because
  // Core Audio hands it out as a string reference.
  if (OSStatus status = processReadLocked(object, address, &process)) return status;
  *size = address.mSelector == kAudioProcessPropertyBundleID ? sizeof(void*) : sizeof(uint32_t);
  return kAudioHardwareNoError;
}

OSStatus SimAudioObjects::getObjectListData(AudioObjectID object,
                                            const AudioObjectPropertyAddress& address,
                                            std::vector<AudioObjectID>* ids) {
  // No refresh here: the list is the one the latest size query left, which keeps the usual
  // size-then-data pair consistent.
  std::lock_guard lock(mutex_);
  if (object != kAudioObjectSystemObject) {
    return audio_.process(object) ? kAudioHardwareUnknownPropertyError
                                  : kAudioHardwareBadObjectError;
  }
  if (address.mSelector != kAudioHardwarePropertyProcessObjectList) {
    return kAudioHardwareUnknownPropertyError;
  }
  if (audio_.listStatus != 0) return audio_.listStatus;
  // Another thread's size query may have changed the list since the caller sized its vector. Room
  // for 5 with 3 listed shrinks to 3; room for 2 with 3 listed returns the first 2.
  size_t count = std::min(ids->size(), audio_.processes.size());
  for (size_t i = 0; i < count; ++i)
    (*ids)[i] = audio_.processes[i].objectId;
  ids->resize(count);
  return kAudioHardwareNoError;
}

OSStatus SimAudioObjects::processReadLocked(AudioObjectID object,
                                            const AudioObjectPropertyAddress& address,
                                            const SimAudioProcess** process) const {
  *process = audio_.process(object);
  if (!*process) return kAudioHardwareBadObjectError;
  if (!isProcessProperty(address.mSelector)) return kAudioHardwareUnknownPropertyError;
  auto failure = (*process)->failures.find(selectorName(address.mSelector));
  if (failure != (*process)->failures.end()) return failure->second;
  // getUInt32Data dereferences pid without a check and relies on this one.
  if (address.mSelector == kAudioProcessPropertyPID && !(*process)->pid) {
    return kAudioHardwareUnknownPropertyError;
  }
  return kAudioHardwareNoError;
}

OSStatus SimAudioObjects::getUInt32Data(AudioObjectID object,
                                        const AudioObjectPropertyAddress& address,
                                        uint32_t* value) {
  std::lock_guard lock(mutex_);
  const SimAudioProcess* process = nullptr;
  if (OSStatus status = processReadLocked(object, address, &process)) return status;
  if (address.mSelector == kAudioProcessPropertyIsRunningInput) {
    *value = process->runningInput ? 1 : 0;
  } else if (address.mSelector == kAudioProcessPropertyPID) {
    *value = static_cast<uint32_t>(*process->pid);
  } else {
    return kAudioHardwareUnknownPropertyError;
  }
  return kAudioHardwareNoError;
}

OSStatus SimAudioObjects::getStringData(AudioObjectID object,
                                        const AudioObjectPropertyAddress& address,
                                        std::string* value) {
  std::lock_guard lock(mutex_);
  const SimAudioProcess* process = nullptr;
  if (OSStatus status = processReadLocked(object, address, &process)) return status;
  // Rejects the two numeric properties, which processReadLocked lets through. Unlike a missing
  // pid, a missing bundle identifier is no error and reads as an empty string.
  if (address.mSelector != kAudioProcessPropertyBundleID) return kAudioHardwareUnknownPropertyError;
  *value = process->bundleId.value_or("");
  return kAudioHardwareNoError;
}

}  // namespace mervanto::simdesk
