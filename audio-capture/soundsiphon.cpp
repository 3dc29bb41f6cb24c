// The capture object: creates and tears down the Core Audio objects of one capture
// and feeds the IO procedure's buffers through the converter to the output.
#include "audio-capture/soundsiphon.h"

#include "platform/uuid.h"

namespace mervanto {

std::string SoundsiphonError::fullDescription() const {
  return "Error Domain=" + domain + " Code=" + std::to_string(code) + " \"" + description + "\"";
}

SoundsiphonError deviceDiedError() {
  return SoundsiphonError{kSoundsiphonErrorDomain, kAudioHardwareBadDeviceError,
                          "Audio device is no longer alive"};
}

std::optional<SoundsiphonError> Soundsiphon::check(OSStatus status, const char* call) {
  if (status == kAudioHardwareNoError) return std::nullopt;
  return SoundsiphonError{kSoundsiphonErrorDomain, status,
                          std::string(call) + " failed (" + std::to_string(status) + ")"};
}

std::variant<std::unique_ptr<Soundsiphon>, SoundsiphonError> Soundsiphon::create(
    Mode mode, AudioHardware& hardware, RecordOutput output, std::function<void()> onDeviceDied) {
  std::unique_ptr<Soundsiphon> capture(new Soundsiphon(mode, hardware, std::move(output)));
  // On failure the half-built capture goes away here, destroying what it created.
  if (auto error = capture->start(mode)) return *error;
  if (onDeviceDied && capture->aggregateDeviceID_ != 0) {
    capture->watchLiveness(std::move(onDeviceDied));
  }
  return capture;
}

void Soundsiphon::watchLiveness(std::function<void()> onDeviceDied) {
  const AudioObjectPropertyAddress alive{kAudioDevicePropertyDeviceIsAlive,
                                         kAudioObjectPropertyScopeGlobal,
                                         kAudioObjectPropertyElementMain};
  // The listener outlives nothing it reads: the hardware drops it with the device.
  (void)hardware_.addPropertyListenerBlock(
      aggregateDeviceID_, alive, ioQueue_,
      [hardware = &hardware_, device = aggregateDeviceID_, alive,
       onDeviceDied = std::move(onDeviceDied)](uint32_t, const AudioObjectPropertyAddress*) {
        uint32_t value = 1;
        uint32_t size = sizeof value;
        // A device already destroyed (our own stop) answers an error: not a death.
        if (hardware->getPropertyData(device, alive, &size, &value) == kAudioHardwareNoError &&
            value == 0) {
          onDeviceDied();
        }
      });
}

Soundsiphon::Soundsiphon(Mode mode, AudioHardware& hardware, RecordOutput output)
    : hardware_(hardware),
      description_(CATapDescription::monoGlobalTapButExcludeProcesses({}, randomUuidString())),
      emitFrames_(mode == Mode::capture),
      output_(std::move(output)) {
  description_.name = kTapName;
  description_.isPrivate = true;
}

Soundsiphon::~Soundsiphon() {
  stop();
  // Joins the IO queue after the block under way (blocks still queued are dropped),
  // unless the hardware still keeps it for a procedure that could not be destroyed.
  ioQueue_.reset();
}

std::optional<SoundsiphonError> Soundsiphon::start(Mode mode) {
  if (auto error = check(hardware_.createProcessTap(description_, &tapID_),
                         "AudioHardwareCreateProcessTap")) {
    return error;
  }
  if (mode == Mode::status) return std::nullopt;

  AggregateDeviceDescription device;
  device.name = kTapName;
  device.uid = kAggregateDeviceUIDPrefix + randomUuidString();
  device.isPrivate = true;
  device.tapUIDs = {description_.uuid};
  if (auto error = check(hardware_.createAggregateDevice(device, &aggregateDeviceID_),
                         "AudioHardwareCreateAggregateDevice")) {
    return error;
  }

  AudioObjectPropertyAddress address{kAudioStreamPropertyVirtualFormat,
                                     kAudioObjectPropertyScopeInput,
                                     kAudioObjectPropertyElementMain};
  uint32_t size = sizeof inputFormat_;
  if (auto error =
          check(hardware_.getPropertyData(aggregateDeviceID_, address, &size, &inputFormat_),
                "AudioObjectGetPropertyData")) {
    return error;
  }
  if (!(inputFormat_.mSampleRate > 0) || inputFormat_.mChannelsPerFrame == 0) {
    return SoundsiphonError{kSoundsiphonErrorDomain, -1, "Invalid tap stream format"};
  }

  ioQueue_ = std::make_shared<SerialQueue>(kIOQueueLabel);
  pipeline_ = std::make_shared<Pipeline>(inputFormat_, output_);
  AudioDeviceIOBlock block;
  if (emitFrames_) {
    block = [pipeline = pipeline_](const AudioTimeStamp*, const AudioBufferList* input,
                                   const AudioTimeStamp*, AudioBufferList*,
                                   const AudioTimeStamp*) { pipeline->consume(input); };
  } else {
    // Audio flows (the probe keeps the device running) but nothing is converted.
    block = [](const AudioTimeStamp*, const AudioBufferList*, const AudioTimeStamp*,
               AudioBufferList*, const AudioTimeStamp*) {};
  }
  AudioDeviceIOProcID procID = 0;
  auto error = check(
      hardware_.createIOProcIDWithBlock(&procID, aggregateDeviceID_, ioQueue_, std::move(block)),
      "AudioDeviceCreateIOProcIDWithBlock");
  if (procID != 0) ioProcID_ = procID;
  if (error) return error;
  if (!ioProcID_)
    return SoundsiphonError{kSoundsiphonErrorDomain, -1, "Missing audio IO procedure"};
  return check(hardware_.startDevice(aggregateDeviceID_, *ioProcID_), "AudioDeviceStart");
}

void Soundsiphon::consume(const AudioBufferList* input) {
  if (!emitFrames_ || !pipeline_) return;
  pipeline_->consume(input);
}

void Soundsiphon::Pipeline::consume(const AudioBufferList* input) {
  if (input == nullptr || input->mNumberBuffers == 0 || input->mBuffers == nullptr) return;
  const AudioBuffer& buffer = input->mBuffers[0];
  if (buffer.mData == nullptr) return;
  records.clear();
  converter.consume(buffer.mData, buffer.mDataByteSize, &records);
  // All records of one cycle in one write: the same bytes, fewer system calls.
  if (!records.empty() && !output.write(records)) output.onWriteFailure();
}

void Soundsiphon::stop() {
  if (aggregateDeviceID_ != 0) {
    if (ioProcID_) {
      hardware_.stopDevice(aggregateDeviceID_, *ioProcID_);
      hardware_.destroyIOProcID(aggregateDeviceID_, *ioProcID_);
      ioProcID_.reset();
    }
    hardware_.destroyAggregateDevice(aggregateDeviceID_);
    aggregateDeviceID_ = 0;
  }
  if (tapID_ != 0) {
    hardware_.destroyProcessTap(tapID_);
    tapID_ = 0;
  }
}

OSStatus Soundsiphon::setTapDescription() {
  const CATapDescription* object = &description_;
  AudioObjectPropertyAddress address{kAudioTapPropertyDescription, kAudioObjectPropertyScopeGlobal,
                                     kAudioObjectPropertyElementMain};
  return hardware_.setPropertyData(tapID_, address, sizeof object, &object);
}

}  // namespace mervanto
