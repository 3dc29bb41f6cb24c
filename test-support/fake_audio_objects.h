// In-memory Core Audio process objects for unit tests, with failing reads.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/audio_objects.h"

namespace mervanto {

// Answers process-object queries from a list and a map filled by add. The two list calls accept
// only the system object with the process-list selector, and each can be made to fail separately.
// The two value reads go through find, which logs the read, then checks for an unknown object and
// for a planted failure, before the caller picks the field by selector.
class FakeAudioObjects : public AudioObjects {
 public:
  struct Process {
    uint32_t runningInput = 0;
    std::string bundleId;
    uint32_t pid = 0;
    // Selector to the status its reads fail with.
    std::map<uint32_t, OSStatus> failures;
  };

  // Appends a process object to the list.
  void add(AudioObjectID object, Process process) {
    // Adding an ID twice lists it twice, while the map keeps only the latest Process.
    order_.push_back(object);
    processes_[object] = std::move(process);
  }
  void failListSize(OSStatus status) { listSizeStatus_ = status; }
  void failListData(OSStatus status) { listDataStatus_ = status; }

  OSStatus getPropertyDataSize(AudioObjectID object, const AudioObjectPropertyAddress& address,
                               uint32_t* size) override {
    if (object != kAudioObjectSystemObject ||
        address.mSelector != kAudioHardwarePropertyProcessObjectList) {
      return kAudioHardwareUnknownPropertyError;
    }
    // A status of 0 means no planted error, so passing 0 to failListSize turns the failure off
    // again.
    if (listSizeStatus_) return listSizeStatus_;
    *size = static_cast<uint32_t>(order_.size() * sizeof(AudioObjectID));
    return kAudioHardwareNoError;
  }
  OSStatus getObjectListData(AudioObjectID object, const AudioObjectPropertyAddress& address,
                             std::vector<AudioObjectID>* ids) override {
    if (object != kAudioObjectSystemObject ||
        address.mSelector != kAudioHardwarePropertyProcessObjectList) {
      return kAudioHardwareUnknownPropertyError;
    }
    if (listDataStatus_) return listDataStatus_;
    // The incoming length of ids is its capacity: with two processes, three slots shrink to two,
    // and one slot receives only the first ID. A list that changed between the size call and the
    // data call can be played this way.
    ids->resize(std::min(ids->size(), order_.size()));
    std::copy(order_.begin(), order_.begin() + static_cast<long>(ids->size()), ids->begin());
    return kAudioHardwareNoError;
  }
  OSStatus getUInt32Data(AudioObjectID object, const AudioObjectPropertyAddress& address,
                         uint32_t* value) override {
    const Process* process = nullptr;
    if (OSStatus status = find(object, address, &process)) return status;
    if (address.mSelector == kAudioProcessPropertyIsRunningInput) {
      *value = process->runningInput;
    } else if (address.mSelector == kAudioProcessPropertyPID) {
      *value = process->pid;
    } else {
      return kAudioHardwareUnknownPropertyError;
    }
    return kAudioHardwareNoError;
  }
  OSStatus getStringData(AudioObjectID object, const AudioObjectPropertyAddress& address,
                         std::string* value) override {
    const Process* process = nullptr;
    if (OSStatus status = find(object, address, &process)) return status;
    if (address.mSelector != kAudioProcessPropertyBundleID)
      return kAudioHardwareUnknownPropertyError;
    *value = process->bundleId;
    return kAudioHardwareNoError;
  }

  // Every address asked for, in order.
  std::vector<std::pair<AudioObjectID, AudioObjectPropertyAddress>> reads;

 private:
  OSStatus find(AudioObjectID object, const AudioObjectPropertyAddress& address,
                const Process** process) {
    // Logged before the checks, so failed reads appear too; list queries do not come this way and
    // are absent from reads.
    reads.emplace_back(object, address);
    auto it = processes_.find(object);
    if (it == processes_.end()) return kAudioHardwareBadObjectError;
    auto failure = it->second.failures.find(address.mSelector);
    // A planted failure is found before the caller judges the selector, so it also works for a
    // selector the fake does not know.
    if (failure != it->second.failures.end()) return failure->second;
    *process = &it->second;
    return kAudioHardwareNoError;
  }

  std::vector<AudioObjectID> order_;
  std::map<AudioObjectID, Process> processes_;
  OSStatus listSizeStatus_ = 0;
  OSStatus listDataStatus_ = 0;
};

}  // namespace mervanto
