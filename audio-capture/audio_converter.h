// Turns the tap's raw buffers into 16 kHz mono signed 16-bit records of 20 ms:
// decoding, the linear resampler and cutting records behind their length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio_hardware.h"

namespace mervanto {

inline constexpr double kTargetSampleRate = 16000.0;
inline constexpr size_t kSamplesPerFrame = 320;
inline constexpr size_t kBytesPerFrame = 640;
// The 4-byte little-endian payload length, then the payload.
inline constexpr size_t kRecordSize = 4 + kBytesPerFrame;

// Appends the samples of `byteSize` bytes at `data` to *samples as floats, by the
// format's bit depth and float flag: 16 bits are integers (float flag or not), 32
// and 64 bits need the float flag. Every value is one mono sample; the channel
// count is not consulted. Answers false, appending nothing, for any other format.
bool decodeSamples(const AudioStreamBasicDescription& format, const void* data, size_t byteSize,
                   std::vector<float>* samples);

// The 16-bit output value of one interpolated sample: ±1.0 is ±32767, beyond it
// clamps, NaN is 32767.
inline int16_t outputSample(float s) {
  float v = s < 1.0f ? (s < -1.0f ? -1.0f : s) * 32767.0f : 32767.0f;
  return static_cast<int16_t>(v);
}

// Linear interpolation from the input rate down (or up) to 16 kHz. The last input
// sample of a block is carried into the next as its first sample and the read
// position is rebased on it, so blocks join without a seam.
class LinearResampler {
 public:
  explicit LinearResampler(double inputSampleRate) : step_(inputSampleRate / kTargetSampleRate) {}

  // Resamples `count` new samples and appends the output to *out. `samples` must
  // have one free float in front of it (samples[-1] is written): the carried sample
  // goes there, which saves copying the block.
  void process(float* samples, size_t count, std::vector<int16_t>* out);

  double position() const { return position_; }
  std::optional<float> previousSample() const { return previous_; }

 private:
  double step_;
  double position_ = 0.0;
  std::optional<float> previous_;
};

// Decoder, resampler and the samples not yet cut into a record, for one stream.
class AudioConverter {
 public:
  explicit AudioConverter(const AudioStreamBasicDescription& format);

  // Converts one buffer and appends every record it completes to *records. A
  // buffer of an unusable format is ignored.
  void consume(const void* data, size_t byteSize, std::string* records);

  // Resampled samples waiting for a whole record (always fewer than 320 after consume).
  const std::vector<int16_t>& pendingSamples() const { return pending_; }
  const LinearResampler& resampler() const { return resampler_; }

 private:
  AudioStreamBasicDescription format_;
  LinearResampler resampler_;
  // Decoded samples behind one slot for the carried sample; reused across buffers.
  std::vector<float> scratch_;
  std::vector<int16_t> pending_;
};

}  // namespace mervanto
