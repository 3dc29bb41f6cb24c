// The simulated desktop's Core Audio: taps and aggregate devices recorded in the
// state file, and a delivery thread per running IO procedure that plays the system
// output into the procedure's queue in real time.
#include "platform/simdesk/sim_audio.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <numbers>

#include <nlohmann/json.hpp>

#include "platform/files.h"
#include "platform/json_depth.h"
#include "platform/runtime/repeating_timer.h"
#include "platform/simdesk/desktop_file.h"
#include "platform/simdesk/wav_file.h"

namespace mervanto::simdesk {

namespace {

using Json = nlohmann::ordered_json;

constexpr double kDefaultSampleRate = 48000.0;
constexpr uint32_t kDefaultChannels = 2;
constexpr uint32_t kDefaultBits = 32;

bool processAlive(int32_t pid) {
  return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

Json recordJson(const AudioObjectRecord& record, bool device) {
  Json out = Json::object();
  out["id"] = record.id;
  out["pid"] = record.pid;
  out["name"] = record.name;
  out["uid"] = record.uid;
  out["private"] = record.isPrivate;
  if (device) {
    Json taps = Json::array();
    for (const auto& uid : record.taps)
      taps.push_back(Json{{"uid", uid}});
    out["taps"] = taps;
    out["running"] = record.running;
  } else {
    out["mono"] = record.isMono;
  }
  return out;
}

std::vector<AudioObjectRecord> recordsFrom(const Json& list) {
  std::vector<AudioObjectRecord> records;
  if (!list.is_array()) return records;
  for (const Json& item : list) {
    if (!item.is_object()) continue;
    AudioObjectRecord record;
    record.id = item.value("id", 0u);
    record.pid = item.value("pid", 0);
    record.name = item.value("name", "");
    record.uid = item.value("uid", "");
    record.isPrivate = item.value("private", false);
    record.isMono = item.value("mono", false);
    record.running = item.value("running", false);
    if (auto taps = item.find("taps"); taps != item.end() && taps->is_array()) {
      for (const Json& tap : *taps) {
        if (tap.is_object()) record.taps.push_back(tap.value("uid", ""));
      }
    }
    if (processAlive(record.pid)) records.push_back(std::move(record));
  }
  return records;
}

std::string stateText(const AudioState& state) {
  Json root = Json::object();
  root["nextID"] = state.nextID;
  Json taps = Json::array();
  for (const auto& tap : state.taps)
    taps.push_back(recordJson(tap, false));
  Json devices = Json::array();
  for (const auto& device : state.devices)
    devices.push_back(recordJson(device, true));
  root["taps"] = taps;
  root["devices"] = devices;
  return root.dump(2) + "\n";
}

std::optional<WavAudio> loadSourceWav(const std::string& directory, const AudioSource& source) {
  if (source.kind != SignalKind::file) return std::nullopt;
  std::string path = source.file.starts_with('/') ? source.file : joinPath(directory, source.file);
  auto bytes = readRegularFile(path, kAudioFileLimit);
  if (!bytes) return std::nullopt;
  return parseWav(*bytes, nullptr);
}

AudioStreamBasicDescription formatOf(const AudioSettings& settings, const WavAudio* wav,
                                     bool monoTap) {
  const AudioSource& source = settings.source;
  AudioStreamBasicDescription format;
  format.mFormatID = kAudioFormatLinearPCM;
  format.mSampleRate = source.sampleRate.value_or(wav ? wav->sampleRate : kDefaultSampleRate);
  uint32_t channels = source.channels.value_or(wav ? wav->channels : kDefaultChannels);
  format.mBitsPerChannel = source.bitsPerChannel.value_or(wav ? wav->bitsPerChannel : kDefaultBits);
  bool isFloat =
      source.isFloat.value_or(wav ? wav->isFloat : format.mBitsPerChannel == kDefaultBits);
  format.mFormatFlags = isFloat ? kAudioFormatFlagIsFloat : 0;
  format.mChannelsPerFrame = monoTap ? 1 : channels;
  const StreamFormatOverride& override = settings.streamFormat;
  if (override.sampleRate) format.mSampleRate = *override.sampleRate;
  if (override.channels) format.mChannelsPerFrame = *override.channels;
  if (override.formatID) {
    const std::string& id = *override.formatID;
    format.mFormatID = 0;
    for (char c : id)
      format.mFormatID = format.mFormatID << 8 | static_cast<unsigned char>(c);
  }
  format.mFramesPerPacket = 1;
  format.mBytesPerFrame = format.mChannelsPerFrame * (format.mBitsPerChannel / 8);
  format.mBytesPerPacket = format.mBytesPerFrame;
  return format;
}

// Produces the system output frame by frame, as interleaved channel values.
class SignalGenerator {
 public:
  SignalGenerator(const AudioSource& source, std::optional<WavAudio> wav, double sampleRate,
                  uint32_t channels)
      : source_(source),
        wav_(std::move(wav)),
        sampleRate_(sampleRate),
        sourceChannels_(source.channels.value_or(wav_ ? wav_->channels : kDefaultChannels)),
        channels_(channels),
        frame_(std::max<uint32_t>(sourceChannels_, 1)) {}

  // The next frame in `channels` values: mixed down to one when the tap is mono.
  void next(double* out) {
    const uint32_t n = sourceChannels_;
    double* frame = frame_.data();
    switch (source_.kind) {
      case SignalKind::tone: {
        double v = source_.amplitude * tone();
        for (uint32_t c = 0; c < n; ++c)
          frame[c] = v;
        break;
      }
      case SignalKind::noise:
        for (uint32_t c = 0; c < n; ++c)
          frame[c] = source_.amplitude * (2 * random() - 1);
        break;
      case SignalKind::file:
        if (wav_ && !wav_->samples.empty() && wav_->channels > 0) {
          size_t frames = wav_->samples.size() / wav_->channels;
          size_t at = static_cast<size_t>(index_ % frames) * wav_->channels;
          for (uint32_t c = 0; c < n; ++c)
            frame[c] = wav_->samples[at + c % wav_->channels];
        } else {
          for (uint32_t c = 0; c < n; ++c)
            frame[c] = 0;
        }
        break;
      case SignalKind::silence:
        for (uint32_t c = 0; c < n; ++c)
          frame[c] = 0;
        break;
    }
    ++index_;
    if (channels_ == 1 && n > 1) {
      double sum = 0;
      for (uint32_t c = 0; c < n; ++c)
        sum += frame[c];
      out[0] = sum / n;
    } else {
      for (uint32_t c = 0; c < channels_; ++c)
        out[c] = c < n ? frame[c] : 0;
    }
  }

 private:
  // sin(w·index) by the two-term recurrence, started afresh from exact values every
  // 4096 samples so that rounding never accumulates.
  double tone() {
    const double w = 2 * std::numbers::pi * source_.frequency / sampleRate_;
    double value;
    if (index_ % 4096 == 0) {
      toneBefore_ = std::sin(w * (static_cast<double>(index_) - 1));
      value = std::sin(w * static_cast<double>(index_));
      toneFactor_ = 2 * std::cos(w);
    } else {
      value = toneFactor_ * toneNow_ - toneBefore_;
      toneBefore_ = toneNow_;
    }
    toneNow_ = value;
    return value;
  }

  double random() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return static_cast<double>(state_ >> 11) / 9007199254740992.0;
  }

  AudioSource source_;
  std::optional<WavAudio> wav_;
  double sampleRate_;
  uint32_t sourceChannels_;
  uint32_t channels_;
  std::vector<double> frame_;
  uint64_t index_ = 0;
  double toneBefore_ = 0, toneNow_ = 0, toneFactor_ = 0;
  uint64_t state_ = 0x9E3779B97F4A7C15ull;
};

void encodeSample(double v, const AudioStreamBasicDescription& format, unsigned char* out) {
  bool isFloat = (format.mFormatFlags & kAudioFormatFlagIsFloat) != 0;
  if (format.mBitsPerChannel == 16) {
    double clamped = std::max(-1.0, std::min(1.0, v));
    auto s = static_cast<int16_t>(std::lround(clamped * 32767.0));
    std::memcpy(out, &s, 2);
  } else if (format.mBitsPerChannel == 32 && isFloat) {
    float f = static_cast<float>(v);
    std::memcpy(out, &f, 4);
  } else if (format.mBitsPerChannel == 64 && isFloat) {
    std::memcpy(out, &v, 8);
  } else if (format.mBitsPerChannel == 32) {
    double clamped = std::max(-1.0, std::min(1.0, v));
    auto s = static_cast<int32_t>(std::lround(clamped * 2147483647.0));
    std::memcpy(out, &s, 4);
  } else {
    std::memset(out, 0, format.mBitsPerChannel / 8);
  }
}

uint64_t hostTimeNow() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

}  // namespace

// Plays the system output into one IO procedure: a timer on the procedure's queue
// fires every buffer period and hands the buffer that just ended to the block, as
// the audio hardware's IO thread would.
class SimAudioHardware::Delivery {
 public:
  Delivery(DispatchQueue& queue, AudioDeviceIOBlock block, SignalGenerator generator,
           AudioStreamBasicDescription format, uint32_t bufferFrames)
      : cycle_(
            std::make_shared<Cycle>(std::move(block), std::move(generator), format, bufferFrames)) {
    timer_ = std::make_unique<RepeatingTimer>(queue, bufferFrames / format.mSampleRate,
                                              [cycle = cycle_] { cycle->run(); });
  }
  // After this, the block is not called again (a cycle under way may finish).
  ~Delivery() {
    cycle_->alive.store(false);
    timer_.reset();
  }

 private:
  // One IO cycle's work; runs only on the queue.
  struct Cycle {
    Cycle(AudioDeviceIOBlock ioBlock, SignalGenerator signal,
          AudioStreamBasicDescription streamFormat, uint32_t bufferFrames)
        : block(std::move(ioBlock)),
          generator(std::move(signal)),
          format(streamFormat),
          frames(bufferFrames),
          frame(std::max<uint32_t>(format.mChannelsPerFrame, 1)),
          bytes(static_cast<size_t>(frames) * format.mChannelsPerFrame *
                (format.mBitsPerChannel / 8)) {}

    void run() {
      if (!alive.load()) return;
      const uint32_t channels = format.mChannelsPerFrame;
      const size_t bytesPerSample = format.mBitsPerChannel / 8;
      for (uint32_t f = 0; f < frames; ++f) {
        generator.next(frame.data());
        for (uint32_t c = 0; c < channels; ++c) {
          encodeSample(frame[c], format,
                       bytes.data() + (static_cast<size_t>(f) * channels + c) * bytesPerSample);
        }
      }
      AudioTimeStamp stamp{sampleTime, hostTimeNow()};
      sampleTime += frames;
      AudioBuffer buffer{channels, static_cast<uint32_t>(bytes.size()), bytes.data()};
      AudioBufferList list{1, &buffer};
      block(&stamp, &list, &stamp, nullptr, &stamp);
    }

    std::atomic<bool> alive{true};
    AudioDeviceIOBlock block;
    SignalGenerator generator;
    AudioStreamBasicDescription format;
    uint32_t frames;
    std::vector<double> frame;
    std::vector<unsigned char> bytes;
    double sampleTime = 0;
  };

  std::shared_ptr<Cycle> cycle_;
  std::unique_ptr<RepeatingTimer> timer_;
};

AudioState loadAudioState(const std::string& directory) {
  AudioState state;
  auto text = readRegularFile(joinPath(directory, kAudioStateFile), kSettingsFileLimit);
  if (!text) return state;
  Json root = parseJsonWithin<Json>(*text);
  if (!root.is_object()) return state;
  state.nextID = root.value("nextID", state.nextID);
  if (auto it = root.find("taps"); it != root.end()) state.taps = recordsFrom(*it);
  if (auto it = root.find("devices"); it != root.end()) state.devices = recordsFrom(*it);
  return state;
}

AudioStreamBasicDescription deviceStreamFormat(const std::string& directory,
                                               const AudioSettings& settings, bool monoTap) {
  auto wav = loadSourceWav(directory, settings.source);
  return formatOf(settings, wav ? &*wav : nullptr, monoTap);
}

SimAudioHardware::SimAudioHardware(std::string directory) : directory_(std::move(directory)) {}

SimAudioHardware::~SimAudioHardware() {
  std::lock_guard lock(mutex_);
  for (auto& [id, device] : devices_) {
    for (auto& [procID, proc] : device.procs)
      proc.delivery.reset();
  }
}

const AudioSettings& SimAudioHardware::settingsLocked() {
  std::string path = joinPath(directory_, kAudioFile);
  FileStamp stamp = fileStamp(path);
  if (stamp != settingsStamp_) {
    settingsStamp_ = stamp;
    // A malformed file leaves the last good settings.
    if (auto settings = loadAudioSettings(directory_, nullptr)) settings_ = std::move(*settings);
  }
  return settings_;
}

std::optional<OSStatus> SimAudioHardware::faultLocked(const char* call) {
  const auto& faults = settingsLocked().faults;
  if (auto it = faults.find(call); it != faults.end()) return it->second;
  return std::nullopt;
}

template <typename Change>
AudioObjectID SimAudioHardware::updateState(bool allocate, Change change) {
  auto lock = FileLock::acquire(joinPath(directory_, kAudioStateLockFile));
  AudioState state = loadAudioState(directory_);
  AudioObjectID id = 0;
  if (allocate) id = state.nextID++;
  change(state, id);
  writeFileAtomically(joinPath(directory_, kAudioStateFile), stateText(state));
  return id;
}

OSStatus SimAudioHardware::createProcessTap(const CATapDescription& description,
                                            AudioObjectID* tapID) {
  std::lock_guard lock(mutex_);
  if (auto fault = faultLocked("AudioHardwareCreateProcessTap")) return *fault;
  AudioObjectID id = updateState(true, [&](AudioState& state, AudioObjectID newID) {
    AudioObjectRecord record;
    record.id = newID;
    record.pid = static_cast<int32_t>(::getpid());
    record.name = description.name;
    record.uid = description.uuid;
    record.isPrivate = description.isPrivate;
    record.isMono = description.isMono;
    state.taps.push_back(record);
  });
  taps_[id] = description;
  *tapID = id;
  return kAudioHardwareNoError;
}

OSStatus SimAudioHardware::destroyProcessTap(AudioObjectID tapID) {
  std::lock_guard lock(mutex_);
  if (auto fault = faultLocked("AudioHardwareDestroyProcessTap")) return *fault;
  if (taps_.erase(tapID) == 0) return kAudioHardwareBadObjectError;
  updateState(false, [&](AudioState& state, AudioObjectID) {
    std::erase_if(state.taps, [&](const AudioObjectRecord& r) { return r.id == tapID; });
  });
  return kAudioHardwareNoError;
}

OSStatus SimAudioHardware::createAggregateDevice(const AggregateDeviceDescription& description,
                                                 AudioObjectID* deviceID) {
  std::lock_guard lock(mutex_);
  if (auto fault = faultLocked("AudioHardwareCreateAggregateDevice")) return *fault;
  Device device;
  // The device's input is its first tap's mix; without a tap of ours, the source as is.
  device.monoTap = false;
  for (const auto& [id, tap] : taps_) {
    if (!description.tapUIDs.empty() && tap.uuid == description.tapUIDs.front()) {
      device.monoTap = tap.isMono;
    }
  }
  AudioObjectID id = updateState(true, [&](AudioState& state, AudioObjectID newID) {
    AudioObjectRecord record;
    record.id = newID;
    record.pid = static_cast<int32_t>(::getpid());
    record.name = description.name;
    record.uid = description.uid;
    record.isPrivate = description.isPrivate;
    record.taps = description.tapUIDs;
    state.devices.push_back(record);
  });
  devices_[id] = std::move(device);
  *deviceID = id;
  return kAudioHardwareNoError;
}

OSStatus SimAudioHardware::destroyAggregateDevice(AudioObjectID deviceID) {
  std::unique_lock lock(mutex_);
  if (auto fault = faultLocked("AudioHardwareDestroyAggregateDevice")) return *fault;
  auto it = devices_.find(deviceID);
  if (it == devices_.end()) return kAudioHardwareBadObjectError;
  Device device = std::move(it->second);
  devices_.erase(it);
  updateState(false, [&](AudioState& state, AudioObjectID) {
    std::erase_if(state.devices, [&](const AudioObjectRecord& r) { return r.id == deviceID; });
  });
  lock.unlock();
  // Procedures still registered stop with their device.
  device.procs.clear();
  return kAudioHardwareNoError;
}

OSStatus SimAudioHardware::getPropertyData(AudioObjectID object,
                                           const AudioObjectPropertyAddress& address,
                                           uint32_t* dataSize, void* data) {
  std::lock_guard lock(mutex_);
  if (auto fault = faultLocked("AudioObjectGetPropertyData")) return *fault;
  auto it = devices_.find(object);
  if (it == devices_.end()) return kAudioHardwareBadObjectError;
  if (address.mSelector != kAudioStreamPropertyVirtualFormat ||
      address.mScope != kAudioObjectPropertyScopeInput) {
    return kAudioHardwareUnknownPropertyError;
  }
  if (*dataSize < sizeof(AudioStreamBasicDescription)) return kAudioHardwareBadPropertySizeError;
  AudioStreamBasicDescription format =
      deviceStreamFormat(directory_, settingsLocked(), it->second.monoTap);
  std::memcpy(data, &format, sizeof format);
  *dataSize = sizeof format;
  return kAudioHardwareNoError;
}

OSStatus SimAudioHardware::setPropertyData(AudioObjectID object,
                                           const AudioObjectPropertyAddress& address, uint32_t size,
                                           const void* data) {
  std::lock_guard lock(mutex_);
  if (auto fault = faultLocked("AudioObjectSetPropertyData")) return *fault;
  auto it = taps_.find(object);
  if (it == taps_.end()) return kAudioHardwareBadObjectError;
  if (address.mSelector != kAudioTapPropertyDescription) return kAudioHardwareUnknownPropertyError;
  if (size != sizeof(const CATapDescription*)) return kAudioHardwareBadPropertySizeError;
  std::string error;
  auto permissions = loadPermissions(directory_, &error);
  if (permissions && !permissions->granted(kSystemAudioRecordingPermission)) {
    return kAudioDevicePermissionsError;
  }
  const CATapDescription* description = nullptr;
  std::memcpy(&description, data, sizeof description);
  if (description != nullptr) it->second = *description;
  return kAudioHardwareNoError;
}

OSStatus SimAudioHardware::createIOProcIDWithBlock(AudioDeviceIOProcID* procID,
                                                   AudioObjectID deviceID,
                                                   std::shared_ptr<DispatchQueue> queue,
                                                   AudioDeviceIOBlock block) {
  std::lock_guard lock(mutex_);
  *procID = 0;
  if (auto fault = faultLocked("AudioDeviceCreateIOProcIDWithBlock")) return *fault;
  auto it = devices_.find(deviceID);
  if (it == devices_.end()) return kAudioHardwareBadObjectError;
  if (settingsLocked().ioProcIDMissing) return kAudioHardwareNoError;
  AudioDeviceIOProcID id = nextProcID_++;
  it->second.procs[id] = Proc{std::move(queue), std::move(block), nullptr};
  *procID = id;
  return kAudioHardwareNoError;
}

SimAudioHardware::Proc* SimAudioHardware::procLocked(AudioObjectID deviceID,
                                                     AudioDeviceIOProcID procID) {
  auto device = devices_.find(deviceID);
  if (device == devices_.end()) return nullptr;
  auto proc = device->second.procs.find(procID);
  return proc == device->second.procs.end() ? nullptr : &proc->second;
}

OSStatus SimAudioHardware::destroyIOProcID(AudioObjectID deviceID, AudioDeviceIOProcID procID) {
  std::unique_lock lock(mutex_);
  if (auto fault = faultLocked("AudioDeviceDestroyIOProcID")) return *fault;
  Proc* proc = procLocked(deviceID, procID);
  if (!proc) return kAudioHardwareBadObjectError;
  // Released outside the lock: the last reference to the queue joins its thread.
  Proc gone = std::move(*proc);
  devices_[deviceID].procs.erase(procID);
  lock.unlock();
  return kAudioHardwareNoError;
}

OSStatus SimAudioHardware::startDevice(AudioObjectID deviceID, AudioDeviceIOProcID procID) {
  std::lock_guard lock(mutex_);
  if (auto fault = faultLocked("AudioDeviceStart")) return *fault;
  Proc* proc = procLocked(deviceID, procID);
  if (!proc) return kAudioHardwareBadObjectError;
  if (proc->delivery) return kAudioHardwareNoError;
  const AudioSettings& settings = settingsLocked();
  auto wav = loadSourceWav(directory_, settings.source);
  AudioStreamBasicDescription format =
      formatOf(settings, wav ? &*wav : nullptr, devices_.at(deviceID).monoTap);
  if (!(format.mSampleRate > 0) || format.mChannelsPerFrame == 0 ||
      format.mBitsPerChannel % 8 != 0 || format.mBitsPerChannel == 0) {
    return kAudioHardwareIllegalOperationError;
  }
  SignalGenerator generator(settings.source, std::move(wav), format.mSampleRate,
                            format.mChannelsPerFrame);
  proc->delivery = std::make_unique<Delivery>(*proc->queue, proc->block, std::move(generator),
                                              format, settings.bufferFrames);
  updateState(false, [&](AudioState& state, AudioObjectID) {
    for (auto& record : state.devices) {
      if (record.id == deviceID) record.running = true;
    }
  });
  return kAudioHardwareNoError;
}

OSStatus SimAudioHardware::stopDevice(AudioObjectID deviceID, AudioDeviceIOProcID procID) {
  std::unique_lock lock(mutex_);
  if (auto fault = faultLocked("AudioDeviceStop")) return *fault;
  Proc* proc = procLocked(deviceID, procID);
  if (!proc) return kAudioHardwareBadObjectError;
  std::unique_ptr<Delivery> delivery = std::move(proc->delivery);
  updateState(false, [&](AudioState& state, AudioObjectID) {
    for (auto& record : state.devices) {
      if (record.id == deviceID) record.running = false;
    }
  });
  lock.unlock();
  // Joins the delivery thread outside the lock.
  delivery.reset();
  return kAudioHardwareNoError;
}

OSStatus SimAudioHardware::addPropertyListenerBlock(AudioObjectID object,
                                                    const AudioObjectPropertyAddress&,
                                                    std::shared_ptr<DispatchQueue>,
                                                    AudioObjectPropertyListenerBlock) {
  std::lock_guard lock(mutex_);
  return devices_.count(object) ? kAudioHardwareNoError : kAudioHardwareBadObjectError;
}

OperatingSystemVersion SimOperatingSystem::operatingSystemVersion() const {
  auto settings = loadSystemSettings(directory_, nullptr);
  auto parts = parseVersion(settings ? settings->version : SystemSettings{}.version);
  if (!parts) parts = parseVersion(SystemSettings{}.version);
  return OperatingSystemVersion{(*parts)[0], (*parts)[1], (*parts)[2]};
}

SimClock::SimClock(const std::string& directory) {
  if (auto settings = loadSystemSettings(directory, nullptr)) rate_ = settings->clockRate;
  origin_ = real_.now();
}

double SimClock::now() const {
  return origin_ + (real_.now() - origin_) * rate_;
}

double SimClock::wallNow() const {
  return real_.wallNow();
}

void SimClock::sleepFor(double seconds) const {
  real_.sleepFor(seconds / rate_);
}

OptionalPermissionPreflight loadPermissionPreflight(const std::string& directory) {
  auto settings = loadAudioSettings(directory, nullptr);
  if (settings && !settings->preflight.available) return std::nullopt;
  return PermissionPreflight([directory](const std::string& service, const void*) -> int32_t {
    auto current = loadAudioSettings(directory, nullptr);
    if (current) {
      auto it = current->preflight.results.find(service);
      if (it != current->preflight.results.end()) return it->second;
    }
    std::string name = service == kTCCServiceMicrophone     ? kMicrophonePermission
                       : service == kTCCServiceAudioCapture ? kSystemAudioRecordingPermission
                                                            : service;
    auto permissions = loadPermissions(directory, nullptr);
    return permissions && !permissions->granted(name) ? 1 : 0;
  });
}

}  // namespace mervanto::simdesk
