// One capture of the system's audio output: a process tap, a private aggregate
// device exposing it as input, and an IO procedure whose buffers become records.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "audio-capture/audio_converter.h"
#include "platform/audio_hardware.h"
#include "platform/runtime/dispatch_queue.h"

namespace mervanto {

// The run mode of the program, chosen from its command line.
enum class Mode { status, micStatus, probe, capture };

inline constexpr char kTapName[] = "Mervanto System Audio";
inline constexpr char kAggregateDeviceUIDPrefix[] = "com.mervanto.desktop.system-audio.";
inline constexpr char kIOQueueLabel[] = "com.mervanto.desktop.soundsiphon";
inline constexpr char kSoundsiphonErrorDomain[] = "Soundsiphon";

// Why a capture could not be created.
struct SoundsiphonError {
  std::string domain = kSoundsiphonErrorDomain;
  int64_t code = 0;
  std::string description;

  // The error as the platform renders one: domain, code and description.
  std::string fullDescription() const;
};

// The error of a capture whose device died under it (its audio server went away).
SoundsiphonError deviceDiedError();

// Where the records of a capture go.
struct RecordOutput {
  // Writes all of `bytes`; false when the write failed.
  std::function<bool(std::string_view)> write;
  // Called on the IO queue after a failed write; ends the process.
  std::function<void()> onWriteFailure;
};

class Soundsiphon {
 public:
  // Creates and starts a capture: in mode status only the tap, otherwise the tap,
  // the aggregate device and a running IO procedure; records are written only in
  // mode capture. On failure destroys what it had created and answers the error.
  // `onDeviceDied` runs on the IO queue when the running device reports that it
  // is no longer alive; it ends the process.
  static std::variant<std::unique_ptr<Soundsiphon>, SoundsiphonError> create(
      Mode mode, AudioHardware& hardware, RecordOutput output,
      std::function<void()> onDeviceDied = {});

  // Stops first. Must not run on the IO queue.
  ~Soundsiphon();
  Soundsiphon(const Soundsiphon&) = delete;
  Soundsiphon& operator=(const Soundsiphon&) = delete;

  // Converts the input of one IO cycle and writes the records it completes. Runs
  // on the IO queue; does nothing unless records are emitted.
  void consume(const AudioBufferList* input);

  // Stops the device and destroys the IO procedure, the aggregate device and the
  // tap, whichever exist. Idempotent.
  void stop();

  // Sets the tap's description on the tap: '!hog' means that the System Audio
  // Recording permission is missing, any other status that it is granted.
  OSStatus setTapDescription();

  AudioObjectID tapID() const { return tapID_; }
  AudioObjectID aggregateDeviceID() const { return aggregateDeviceID_; }
  const AudioStreamBasicDescription& inputFormat() const { return inputFormat_; }
  const CATapDescription& description() const { return description_; }

 private:
  // The state the IO block works on, shared with it so that a block still queued
  // never reaches a destroyed capture.
  struct Pipeline {
    Pipeline(const AudioStreamBasicDescription& format, RecordOutput recordOutput)
        : converter(format), output(std::move(recordOutput)) {}
    void consume(const AudioBufferList* input);
    AudioConverter converter;
    RecordOutput output;
    std::string records;
  };

  Soundsiphon(Mode mode, AudioHardware& hardware, RecordOutput output);
  std::optional<SoundsiphonError> start(Mode mode);
  // Has `onDeviceDied` called when the device's liveness turns to 0. A device that
  // cannot be watched is used all the same.
  void watchLiveness(std::function<void()> onDeviceDied);
  // The error of a Core Audio call that answered `status`, if it failed.
  static std::optional<SoundsiphonError> check(OSStatus status, const char* call);

  AudioHardware& hardware_;
  AudioObjectID tapID_ = 0;
  AudioObjectID aggregateDeviceID_ = 0;
  std::optional<AudioDeviceIOProcID> ioProcID_;
  AudioStreamBasicDescription inputFormat_{};
  CATapDescription description_;
  bool emitFrames_ = false;
  RecordOutput output_;
  std::shared_ptr<Pipeline> pipeline_;
  // Shared with the hardware, which keeps it while the IO procedure exists.
  std::shared_ptr<SerialQueue> ioQueue_;
};

}  // namespace mervanto
