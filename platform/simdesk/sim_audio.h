// The simulated desktop's Core Audio, operating system, permission preflight and
// clock: the system output of the desktop's audio file, played in real time into
// process taps, and the Core Audio objects that exist recorded in a state file.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio_hardware.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/operating_system.h"
#include "platform/permission_preflight.h"
#include "platform/simdesk/audio_file.h"

namespace mervanto::simdesk {

inline constexpr char kAudioStateFile[] = "audio-state.json";
inline constexpr char kAudioStateLockFile[] = "audio-state.lock";

// One Core Audio object that a process created and has not destroyed.
struct AudioObjectRecord {
  AudioObjectID id = 0;
  int32_t pid = 0;
  std::string name;
  // The tap's UUID or the device's uid.
  std::string uid;
  bool isPrivate = false;
  // Taps only.
  bool isMono = false;
  // Devices only: the uids of their taps, and whether an IO procedure runs.
  std::vector<std::string> taps;
  bool running = false;
  bool operator==(const AudioObjectRecord&) const = default;
};

struct AudioState {
  AudioObjectID nextID = 100;
  std::vector<AudioObjectRecord> taps;
  std::vector<AudioObjectRecord> devices;
};

// The objects of `directory`, without those of processes that have ended (their
// objects went with them).
AudioState loadAudioState(const std::string& directory);

// The stream format the aggregate device of a tap reports with `settings`: the
// source's format, one channel when the tap is mono, then the overrides.
AudioStreamBasicDescription deviceStreamFormat(const std::string& directory,
                                               const AudioSettings& settings, bool monoTap);

// Thread-safe. The audio file is re-read (by stamp) at every call, so faults can
// change while a program runs; a running device keeps the source it started with.
class SimAudioHardware : public AudioHardware {
 public:
  explicit SimAudioHardware(std::string directory);
  // Stops every IO procedure still running.
  ~SimAudioHardware() override;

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
  // A cycle already under way on the IO queue may still finish.
  OSStatus stopDevice(AudioObjectID deviceID, AudioDeviceIOProcID procID) override;
  // Simulated devices never die: a listener is accepted and never called.
  OSStatus addPropertyListenerBlock(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                    std::shared_ptr<DispatchQueue> queue,
                                    AudioObjectPropertyListenerBlock listener) override;

 private:
  class Delivery;
  struct Proc {
    std::shared_ptr<DispatchQueue> queue;
    AudioDeviceIOBlock block;
    std::unique_ptr<Delivery> delivery;
  };
  struct Device {
    bool monoTap = true;
    std::map<AudioDeviceIOProcID, Proc> procs;
  };

  const AudioSettings& settingsLocked();
  std::optional<OSStatus> faultLocked(const char* call);
  // The procedure `procID` of device `deviceID`, or null when either is unknown.
  Proc* procLocked(AudioObjectID deviceID, AudioDeviceIOProcID procID);
  // Runs change(state) on the state file under its lock; answers the new id when
  // `allocate` is set.
  template <typename Change>
  AudioObjectID updateState(bool allocate, Change change);

  const std::string directory_;
  std::mutex mutex_;
  FileStamp settingsStamp_;
  AudioSettings settings_;
  std::map<AudioObjectID, CATapDescription> taps_;
  std::map<AudioObjectID, Device> devices_;
  AudioDeviceIOProcID nextProcID_ = 1;
};

// The version of the desktop's system file (15.1 when it gives none).
class SimOperatingSystem : public OperatingSystem {
 public:
  explicit SimOperatingSystem(std::string directory) : directory_(std::move(directory)) {}
  OperatingSystemVersion operatingSystemVersion() const override;

 private:
  const std::string directory_;
};

// The real clock run at the desktop's clock rate (read once): at rate 30 a second
// of the clock passes in a thirtieth of a real second, and sleeps shrink alike.
class SimClock : public Clock {
 public:
  explicit SimClock(const std::string& directory);
  double rate() const { return rate_; }
  double now() const override;
  double wallNow() const override;
  void sleepFor(double seconds) const override;

 private:
  SystemClock real_;
  double rate_ = 1.0;
  double origin_ = 0;
};

// The preflight of the desktop: absent when the audio file says it cannot be
// loaded (read once, as loading happens once). Each call reads the files again, so
// a decision can arrive while a program waits; a service without a result in the
// audio file answers 0 or 1 from the permissions file.
OptionalPermissionPreflight loadPermissionPreflight(const std::string& directory);

}  // namespace mervanto::simdesk
