// An in-memory AudioHardware for tests: records every call, can fail any call with
// a chosen status, and hands IO blocks to the test instead of running a device.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/audio_hardware.h"

namespace mervanto {

class FakeAudioHardware : public AudioHardware {
 public:
  // Call names as the capture reports them ("AudioHardwareCreateProcessTap", ...);
  // teardown calls are "AudioDeviceStop", "AudioDeviceDestroyIOProcID",
  // "AudioHardwareDestroyAggregateDevice", "AudioHardwareDestroyProcessTap" and the
  // property write "AudioObjectSetPropertyData".
  std::map<std::string, OSStatus> faults;
  AudioStreamBasicDescription format{
      48000, kAudioFormatLinearPCM, kAudioFormatFlagIsFloat, 4, 1, 4, 1, 32, 0};
  bool returnNoProcID = false;
  // What setting the tap's description answers when it does not fail otherwise.
  OSStatus tapDescriptionStatus = kAudioHardwareNoError;

  // Every call in order, by name.
  std::vector<std::string> calls;
  std::optional<CATapDescription> tapDescription;
  std::optional<AggregateDeviceDescription> deviceDescription;
  std::optional<AudioObjectPropertyAddress> readAddress;
  uint32_t readSize = 0;
  std::optional<AudioObjectPropertyAddress> writeAddress;
  uint32_t writeSize = 0;
  const CATapDescription* writtenDescription = nullptr;
  std::string ioQueueLabel;
  std::shared_ptr<DispatchQueue> ioQueue;
  AudioDeviceIOBlock ioBlock;
  bool running = false;
  // What reading a device's liveness ('livn') answers.
  bool deviceAlive = true;
  // Property listeners of live devices (kept apart from `calls`).
  struct Listener {
    AudioObjectID object = 0;
    AudioObjectPropertyAddress address;
    std::shared_ptr<DispatchQueue> queue;
    AudioObjectPropertyListenerBlock block;
  };
  std::vector<Listener> listeners;
  // Objects created and not destroyed.
  std::set<AudioObjectID> liveTaps;
  std::set<AudioObjectID> liveDevices;
  std::set<AudioDeviceIOProcID> liveProcs;

  OSStatus createProcessTap(const CATapDescription& description, AudioObjectID* tapID) override;
  OSStatus destroyProcessTap(AudioObjectID tapID) override;
  OSStatus createAggregateDevice(const AggregateDeviceDescription& description,
                                 AudioObjectID* deviceID) override;
  OSStatus destroyAggregateDevice(AudioObjectID deviceID) override;
  OSStatus getPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address,
                           uint32_t* dataSize, void* data) override;
  OSStatus setPropertyData(AudioObjectID object, const AudioObjectPropertyAddress& address,
                           uint32_t size, const void* data) override;
  OSStatus createIOProcIDWithBlock(AudioDeviceIOProcID* procID, AudioObjectID deviceID,
                                   std::shared_ptr<DispatchQueue> queue,
                                   AudioDeviceIOBlock block) override;
  OSStatus destroyIOProcID(AudioObjectID deviceID, AudioDeviceIOProcID procID) override;
  OSStatus startDevice(AudioObjectID deviceID, AudioDeviceIOProcID procID) override;
  OSStatus stopDevice(AudioObjectID deviceID, AudioDeviceIOProcID procID) override;
  OSStatus addPropertyListenerBlock(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                    std::shared_ptr<DispatchQueue> queue,
                                    AudioObjectPropertyListenerBlock listener) override;

 private:
  // Records the call; answers its fault, if any.
  std::optional<OSStatus> enter(const char* name);
  AudioObjectID nextID_ = 10;
};

}  // namespace mervanto
