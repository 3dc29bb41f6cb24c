// The in-memory AudioHardware of the tests.
#include "test-support/fake_audio_hardware.h"

#include <cstring>

namespace mervanto {

// Simulates the audio hardware in memory, handing out IDs and checking them on later calls. Nearly
// every method first passes through enter, which logs the name and answers a fault the test
// planted under it, so a fault returns before the fake's own state changes. Otherwise creates put
// IDs in the live sets and destroys take them out, and IDs left there at the end were never
// destroyed. No audio runs: the IO block and its queue are kept for the test to use.
std::optional<OSStatus> FakeAudioHardware::enter(const char* name) {
  calls.emplace_back(name);
  // The entry stays in the map, so the fault repeats on each call of that name until the test
  // erases it.
  if (auto it = faults.find(name); it != faults.end()) return it->second;
  return std::nullopt;
}

OSStatus FakeAudioHardware::createProcessTap(const CATapDescription& description,
                                             AudioObjectID* tapID) {
  if (auto fault = enter("AudioHardwareCreateProcessTap")) return *fault;
  tapDescription = description;
  *tapID = nextID_++;
  // Taps and devices draw from one counter starting at 10, so a tap made first gets 10 and the
  // aggregate device after it 11, and their IDs do not overlap.
  liveTaps.insert(*tapID);
  return kAudioHardwareNoError;
}

OSStatus FakeAudioHardware::destroyProcessTap(AudioObjectID tapID) {
  if (auto fault = enter("AudioHardwareDestroyProcessTap")) return *fault;
  return liveTaps.erase(tapID) ? kAudioHardwareNoError : kAudioHardwareBadObjectError;
}

OSStatus FakeAudioHardware::createAggregateDevice(const AggregateDeviceDescription& description,
                                                  AudioObjectID* deviceID) {
  if (auto fault = enter("AudioHardwareCreateAggregateDevice")) return *fault;
  deviceDescription = description;
  *deviceID = nextID_++;
  liveDevices.insert(*deviceID);
  return kAudioHardwareNoError;
}

OSStatus FakeAudioHardware::destroyAggregateDevice(AudioObjectID deviceID) {
  if (auto fault = enter("AudioHardwareDestroyAggregateDevice")) return *fault;
  // Listeners go with their device, whereas a fault above leaves both in place.
  std::erase_if(listeners, [deviceID](const Listener& l) { return l.object == deviceID; });
  return liveDevices.erase(deviceID) ? kAudioHardwareNoError : kAudioHardwareBadObjectError;
}

OSStatus FakeAudioHardware::getPropertyData(AudioObjectID object,
                                            const AudioObjectPropertyAddress& address,
                                            uint32_t* dataSize, void* data) {
  if (auto fault = enter("AudioObjectGetPropertyData")) return *fault;
  if (!liveDevices.count(object)) return kAudioHardwareBadObjectError;
  // Liveness is answered before readAddress and readSize are set, so those two keep describing the
  // latest format read even if liveness is polled in between.
  if (address.mSelector == kAudioDevicePropertyDeviceIsAlive) {
    uint32_t alive = deviceAlive ? 1 : 0;
    if (*dataSize < sizeof alive) return kAudioHardwareBadPropertySizeError;
    std::memcpy(data, &alive, sizeof alive);
    *dataSize = sizeof alive;
    return kAudioHardwareNoError;
  }
  readAddress = address;
  readSize = *dataSize;
  // Any selector other than liveness gets the stream format; the size asked for is recorded even
  // when it is then found too small.
  if (*dataSize < sizeof format) return kAudioHardwareBadPropertySizeError;
  std::memcpy(data, &format, sizeof format);
  *dataSize = sizeof format;
  return kAudioHardwareNoError;
}

OSStatus FakeAudioHardware::setPropertyData(AudioObjectID object,
                                            const AudioObjectPropertyAddress& address,
                                            uint32_t size, const void* data) {
  if (auto fault = enter("AudioObjectSetPropertyData")) return *fault;
  if (!liveTaps.count(object)) return kAudioHardwareBadObjectError;
  writeAddress = address;
  writeSize = size;
  // What is copied is the pointer, not the description, so the caller's object must still exist
  // when the test reads through it. A write of another size leaves the earlier pointer in place.
  if (size == sizeof writtenDescription) std::memcpy(&writtenDescription, data, size);
  return tapDescriptionStatus;
}

OSStatus FakeAudioHardware::createIOProcIDWithBlock(AudioDeviceIOProcID* procID,
                                                    AudioObjectID deviceID,
                                                    std::shared_ptr<DispatchQueue> queue,
                                                    AudioDeviceIOBlock block) {
  *procID = 0;
  if (auto fault = enter("AudioDeviceCreateIOProcIDWithBlock")) return *fault;
  if (!liveDevices.count(deviceID)) return kAudioHardwareBadObjectError;
  ioQueueLabel = queue->label();
  ioQueue = std::move(queue);
  ioBlock = std::move(block);
  // Plays a success that yields no ID: the caller sees no error but a procID of 0, and nothing is
  // added to liveProcs.
  if (returnNoProcID) return kAudioHardwareNoError;
  *procID = 7;
  liveProcs.insert(*procID);
  return kAudioHardwareNoError;
}

OSStatus FakeAudioHardware::destroyIOProcID(AudioObjectID, AudioDeviceIOProcID procID) {
  if (auto fault = enter("AudioDeviceDestroyIOProcID")) return *fault;
  return liveProcs.erase(procID) ? kAudioHardwareNoError : kAudioHardwareBadObjectError;
}

OSStatus FakeAudioHardware::startDevice(AudioObjectID, AudioDeviceIOProcID procID) {
  if (auto fault = enter("AudioDeviceStart")) return *fault;
  if (!liveProcs.count(procID)) return kAudioHardwareBadObjectError;
  running = true;
  return kAudioHardwareNoError;
}

OSStatus FakeAudioHardware::stopDevice(AudioObjectID, AudioDeviceIOProcID) {
  if (auto fault = enter("AudioDeviceStop")) return *fault;
  running = false;
  return kAudioHardwareNoError;
}

OSStatus FakeAudioHardware::addPropertyListenerBlock(AudioObjectID object,
                                                     const AudioObjectPropertyAddress& address,
                                                     std::shared_ptr<DispatchQueue> queue,
                                                     AudioObjectPropertyListenerBlock listener) {
  if (!liveDevices.count(object)) return kAudioHardwareBadObjectError;
  // This call skips enter, so it is not logged and cannot be failed through faults; an unknown
  // device is its one error.
  listeners.push_back(Listener{object, address, std::move(queue), std::move(listener)});
  return kAudioHardwareNoError;
}

}  // namespace mervanto
