// PipeWire behind Core Audio's capture calls: sessions as taps, capture streams as
// aggregate devices, and the streams' buffers handed to the IO blocks.
#include "platform/linux/pipewire_audio_hardware.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "platform/linux/capture_timeline.h"
#include "platform/linux/mono_mix.h"

namespace mervanto::linuxdesk {

namespace {

constexpr char kSinkClass[] = "Audio/Sink";
// What a device of a refused tap reports: it exists but never delivers.
constexpr double kRefusedDeviceRate = 48000;
// Silence goes to the IO block in pieces of at most this long.
constexpr double kSilenceChunkSeconds = 0.1;

AudioStreamBasicDescription monoFloatFormat(double rate) {
  AudioStreamBasicDescription format;
  format.mSampleRate = rate;
  format.mFormatID = kAudioFormatLinearPCM;
  format.mFormatFlags = kAudioFormatFlagIsFloat;
  format.mBytesPerPacket = 4;
  format.mFramesPerPacket = 1;
  format.mBytesPerFrame = 4;
  format.mChannelsPerFrame = 1;
  format.mBitsPerChannel = 32;
  return format;
}

}  // namespace

// The liveness listeners of the devices of one tap, called once its server goes.
class PipeWireAudioHardware::Watchers {
 public:
  struct Entry {
    AudioObjectID device = 0;
    AudioObjectPropertyAddress address;
    std::shared_ptr<DispatchQueue> queue;
    AudioObjectPropertyListenerBlock block;
  };

  void add(Entry entry) {
    std::lock_guard lock(mutex_);
    if (fired_) post(entry);
    entries_.push_back(std::move(entry));
  }

  // The entries of `device`, for the caller to release outside its locks.
  std::vector<Entry> remove(AudioObjectID device) {
    std::lock_guard lock(mutex_);
    std::vector<Entry> gone;
    std::erase_if(entries_, [&](Entry& entry) {
      if (entry.device != device) return false;
      gone.push_back(std::move(entry));
      return true;
    });
    return gone;
  }

  // On the loop thread, when the server has gone.
  void fire() {
    std::lock_guard lock(mutex_);
    fired_ = true;
    for (const Entry& entry : entries_)
      post(entry);
  }

 private:
  // The work holds no reference to its queue, so it never ends the queue itself.
  static void post(const Entry& entry) {
    entry.queue->async([block = entry.block, address = entry.address] { block(1, &address); });
  }

  std::mutex mutex_;
  std::vector<Entry> entries_;
  bool fired_ = false;
};

// One running IO procedure: the stream's consumer hands each buffer to its queue,
// behind the silence that keeps the frames handed on to the graph's clock.
struct PipeWireAudioHardware::Delivery {
  Delivery(double rate, uint64_t maxPending)
      : maxPendingFrames(maxPending),
        timeline(rate),
        zeros(std::max<size_t>(1, static_cast<size_t>(rate * kSilenceChunkSeconds))) {}

  // Kept alive by the procedure, which outlives the consumer.
  DispatchQueue* queue = nullptr;
  AudioDeviceIOBlock block;
  std::atomic<bool> running{true};
  // Frames of audio handed to the queue that it has not taken up yet, and their
  // bound. Silence waits as a count and is not counted here.
  std::atomic<uint64_t> pendingFrames{0};
  const uint64_t maxPendingFrames;
  // The stream's data thread only.
  double sampleTime = 0;
  CaptureTimeline timeline;
  // What the IO queue hands over as silence, a piece at a time. The block only
  // reads what it is given, so these stay zero.
  std::vector<float> zeros;
  // Sample buffers the queue has handed back, for the next cycles: once there are
  // as many as wait at most, the data thread allocates nothing.
  std::mutex spareMutex;
  std::vector<std::vector<float>> spare;

  // On the stream's data thread, once per buffer.
  void deliver(std::shared_ptr<Delivery> self, const void* samples, uint32_t frames,
               uint32_t channels, const std::optional<GraphCycle>& cycle) {
    const BufferPlacement placement = timeline.place(cycle, frames);
    uint64_t pending = pendingFrames.load();
    // A cycle that falls due while the queue is still busy is dropped, and its
    // frames come as silence once the queue has room again.
    if (pending > 0 && pending + frames > maxPendingFrames) {
      timeline.dropped();
      return;
    }
    timeline.handedOn();
    const uint64_t silence = placement.silence;
    samples = static_cast<const unsigned char*>(samples) +
              size_t{placement.skipped} * channels * sizeof(float);
    frames -= placement.skipped;
    if (silence == 0 && frames == 0) return;
    std::vector<float> mono;
    {
      std::lock_guard lock(spareMutex);
      if (!spare.empty()) {
        mono = std::move(spare.back());
        spare.pop_back();
      }
    }
    averageToMono(samples, frames, channels, &mono);
    // The time stamp of a device whose clock keeps running: it counts the silence.
    double stamp = sampleTime;
    sampleTime += static_cast<double>(silence + frames);
    pendingFrames += frames;
    queue->async([self = std::move(self), mono = std::move(mono), stamp, silence]() mutable {
      self->pendingFrames -= mono.size();
      double at = self->handOverSilence(stamp, silence);
      if (self->running.load() && !mono.empty()) {
        self->handOver(at, mono.data(), static_cast<uint32_t>(mono.size()));
      }
      std::lock_guard lock(self->spareMutex);
      self->spare.push_back(std::move(mono));
    });
  }

  // On the IO queue: `frames` of zeros from sample time `at`, in pieces; answers
  // the sample time after them.
  double handOverSilence(double at, uint64_t frames) {
    while (frames > 0 && running.load()) {
      auto piece = static_cast<uint32_t>(std::min<uint64_t>(frames, zeros.size()));
      handOver(at, zeros.data(), piece);
      at += piece;
      frames -= piece;
    }
    return at;
  }

  void handOver(double at, float* samples, uint32_t frames) {
    AudioTimeStamp stamp{at, 0};
    AudioBuffer buffer{1, static_cast<uint32_t>(frames * sizeof(float)), samples};
    AudioBufferList list{1, &buffer};
    block(&stamp, &list, &stamp, nullptr, &stamp);
  }
};

PipeWireAudioHardware::~PipeWireAudioHardware() {
  std::vector<AudioObjectID> devices, taps;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, device] : devices_)
      devices.push_back(id);
    for (const auto& [id, tap] : taps_)
      taps.push_back(id);
  }
  for (AudioObjectID id : devices)
    destroyAggregateDevice(id);
  for (AudioObjectID id : taps)
    destroyProcessTap(id);
}

PipeWireAudioHardware::Tap* PipeWireAudioHardware::tapLocked(AudioObjectID tapID) {
  auto it = taps_.find(tapID);
  return it == taps_.end() ? nullptr : &it->second;
}

PipeWireAudioHardware::Device* PipeWireAudioHardware::deviceLocked(AudioObjectID deviceID) {
  auto it = devices_.find(deviceID);
  return it == devices_.end() ? nullptr : &it->second;
}

OSStatus PipeWireAudioHardware::createProcessTap(const CATapDescription& description,
                                                 AudioObjectID* tapID) {
  ConnectOutcome outcome = ConnectOutcome::unreachable;
  auto session = PipeWireSession::connect(description.name, kConnectSeconds, &outcome);
  if (!session && outcome != ConnectOutcome::refused) return kAudioHardwareNotRunningError;
  Tap tap;
  tap.uuid = description.uuid;
  if (session) {
    tap.watchers = std::make_shared<Watchers>();
    session->onLost([watchers = tap.watchers] { watchers->fire(); });
    tap.session = std::move(session);
  }
  std::lock_guard lock(mutex_);
  *tapID = nextID_++;
  taps_[*tapID] = std::move(tap);
  return kAudioHardwareNoError;
}

OSStatus PipeWireAudioHardware::destroyProcessTap(AudioObjectID tapID) {
  Tap gone;
  {
    std::lock_guard lock(mutex_);
    Tap* tap = tapLocked(tapID);
    if (tap == nullptr) return kAudioHardwareBadObjectError;
    for (const auto& [id, device] : devices_) {
      // Its devices go first.
      if (device.tap == tapID) return kAudioHardwareIllegalOperationError;
    }
    gone = std::move(*tap);
    taps_.erase(tapID);
  }
  // Disconnects outside the lock: stopping the loop thread waits for its callbacks.
  gone.session.reset();
  return kAudioHardwareNoError;
}

OSStatus PipeWireAudioHardware::createAggregateDevice(const AggregateDeviceDescription& description,
                                                      AudioObjectID* deviceID) {
  std::lock_guard lock(mutex_);
  // The device's input is its first tap's mix.
  AudioObjectID tapID = 0;
  for (const auto& [id, tap] : taps_) {
    if (!description.tapUIDs.empty() && tap.uuid == description.tapUIDs.front()) tapID = id;
  }
  Tap* tap = tapLocked(tapID);
  if (tap == nullptr) return kAudioHardwareBadObjectError;
  Device device;
  device.tap = tapID;
  if (tap->session) {
    if (!tap->session->hasNodeOfClass(kSinkClass)) return kAudioHardwareBadDeviceError;
    device.stream = PipeWireCaptureStream::open(*tap->session, description.uid, description.name,
                                                kStreamFormatSeconds);
    if (!device.stream) return kAudioHardwareBadDeviceError;
    device.format = monoFloatFormat(device.stream->sampleRate());
  } else {
    device.format = monoFloatFormat(kRefusedDeviceRate);
  }
  *deviceID = nextID_++;
  devices_[*deviceID] = std::move(device);
  return kAudioHardwareNoError;
}

OSStatus PipeWireAudioHardware::destroyAggregateDevice(AudioObjectID deviceID) {
  Device gone;
  std::vector<Watchers::Entry> listeners;
  {
    std::lock_guard lock(mutex_);
    Device* device = deviceLocked(deviceID);
    if (device == nullptr) return kAudioHardwareBadObjectError;
    for (auto& [id, proc] : device->procs)
      stopLocked(*device, proc);
    if (Tap* tap = tapLocked(device->tap); tap && tap->watchers) {
      listeners = tap->watchers->remove(deviceID);
    }
    gone = std::move(*device);
    devices_.erase(deviceID);
  }
  // The stream's node leaves the server; queues are released outside the lock.
  gone.stream.reset();
  return kAudioHardwareNoError;
}

OSStatus PipeWireAudioHardware::getPropertyData(AudioObjectID object,
                                                const AudioObjectPropertyAddress& address,
                                                uint32_t* dataSize, void* data) {
  std::lock_guard lock(mutex_);
  Device* device = deviceLocked(object);
  if (device == nullptr) return kAudioHardwareBadObjectError;
  if (address.mSelector == kAudioStreamPropertyVirtualFormat &&
      address.mScope == kAudioObjectPropertyScopeInput) {
    if (*dataSize < sizeof(AudioStreamBasicDescription)) return kAudioHardwareBadPropertySizeError;
    std::memcpy(data, &device->format, sizeof device->format);
    *dataSize = sizeof device->format;
    return kAudioHardwareNoError;
  }
  if (address.mSelector == kAudioDevicePropertyDeviceIsAlive) {
    Tap* tap = tapLocked(device->tap);
    uint32_t alive = tap && tap->session && tap->session->lost() ? 0 : 1;
    if (*dataSize < sizeof alive) return kAudioHardwareBadPropertySizeError;
    std::memcpy(data, &alive, sizeof alive);
    *dataSize = sizeof alive;
    return kAudioHardwareNoError;
  }
  return kAudioHardwareUnknownPropertyError;
}

OSStatus PipeWireAudioHardware::setPropertyData(AudioObjectID object,
                                                const AudioObjectPropertyAddress& address,
                                                uint32_t size, const void*) {
  std::lock_guard lock(mutex_);
  Tap* tap = tapLocked(object);
  if (tap == nullptr) return kAudioHardwareBadObjectError;
  if (address.mSelector != kAudioTapPropertyDescription) return kAudioHardwareUnknownPropertyError;
  if (size != sizeof(const CATapDescription*)) return kAudioHardwareBadPropertySizeError;
  // The description itself changes nothing here: a tap always mixes every output.
  if (!tap->session) return kAudioDevicePermissionsError;
  return tap->session->lost() ? kAudioHardwareNotRunningError : kAudioHardwareNoError;
}

OSStatus PipeWireAudioHardware::createIOProcIDWithBlock(AudioDeviceIOProcID* procID,
                                                        AudioObjectID deviceID,
                                                        std::shared_ptr<DispatchQueue> queue,
                                                        AudioDeviceIOBlock block) {
  std::lock_guard lock(mutex_);
  *procID = 0;
  Device* device = deviceLocked(deviceID);
  if (device == nullptr) return kAudioHardwareBadObjectError;
  AudioDeviceIOProcID id = nextProcID_++;
  device->procs[id] = Proc{std::move(queue), std::move(block), nullptr};
  *procID = id;
  return kAudioHardwareNoError;
}

OSStatus PipeWireAudioHardware::destroyIOProcID(AudioObjectID deviceID,
                                                AudioDeviceIOProcID procID) {
  Proc gone;
  {
    std::lock_guard lock(mutex_);
    Device* device = deviceLocked(deviceID);
    Proc* proc = device ? procLocked(*device, procID) : nullptr;
    if (proc == nullptr) return kAudioHardwareBadObjectError;
    stopLocked(*device, *proc);
    gone = std::move(*proc);
    device->procs.erase(procID);
  }
  return kAudioHardwareNoError;
}

PipeWireAudioHardware::Proc* PipeWireAudioHardware::procLocked(Device& device,
                                                               AudioDeviceIOProcID procID) {
  auto it = device.procs.find(procID);
  return it == device.procs.end() ? nullptr : &it->second;
}

OSStatus PipeWireAudioHardware::startDevice(AudioObjectID deviceID, AudioDeviceIOProcID procID) {
  std::lock_guard lock(mutex_);
  Device* device = deviceLocked(deviceID);
  Proc* found = device ? procLocked(*device, procID) : nullptr;
  if (found == nullptr) return kAudioHardwareBadObjectError;
  Proc& proc = *found;
  if (proc.delivery) return kAudioHardwareNoError;
  const double rate = device->format.mSampleRate;
  proc.delivery =
      std::make_shared<Delivery>(rate, static_cast<uint64_t>(rate * kMaxPendingSeconds));
  proc.delivery->queue = proc.queue.get();
  proc.delivery->block = proc.block;
  if (device->stream) {
    device->stream->setConsumer([delivery = proc.delivery](const void* samples, uint32_t frames,
                                                           uint32_t channels,
                                                           const std::optional<GraphCycle>& cycle) {
      delivery->deliver(delivery, samples, frames, channels, cycle);
    });
  }
  return kAudioHardwareNoError;
}

OSStatus PipeWireAudioHardware::stopDevice(AudioObjectID deviceID, AudioDeviceIOProcID procID) {
  std::lock_guard lock(mutex_);
  Device* device = deviceLocked(deviceID);
  Proc* proc = device ? procLocked(*device, procID) : nullptr;
  if (proc == nullptr) return kAudioHardwareBadObjectError;
  stopLocked(*device, *proc);
  return kAudioHardwareNoError;
}

void PipeWireAudioHardware::stopLocked(Device& device, Proc& proc) {
  if (!proc.delivery) return;
  proc.delivery->running.store(false);
  if (device.stream) device.stream->setConsumer({});
  proc.delivery.reset();
}

OSStatus PipeWireAudioHardware::addPropertyListenerBlock(
    AudioObjectID object, const AudioObjectPropertyAddress& address,
    std::shared_ptr<DispatchQueue> queue, AudioObjectPropertyListenerBlock listener) {
  std::lock_guard lock(mutex_);
  Device* device = deviceLocked(object);
  if (device == nullptr) return kAudioHardwareBadObjectError;
  if (address.mSelector != kAudioDevicePropertyDeviceIsAlive) {
    return kAudioHardwareUnknownPropertyError;
  }
  Tap* tap = tapLocked(device->tap);
  // A device of a refused tap has no server to lose.
  if (tap && tap->watchers) {
    tap->watchers->add({object, address, std::move(queue), std::move(listener)});
  }
  return kAudioHardwareNoError;
}

}  // namespace mervanto::linuxdesk
