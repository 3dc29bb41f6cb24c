// Decoding, linear resampling and record cutting of the tap's audio.
#include "audio-capture/audio_converter.h"

#include <bit>
#include <cstring>

namespace mervanto {

namespace {

template <typename Sample, typename Convert>
void appendAll(const unsigned char* bytes, size_t count, std::vector<float>* samples,
               Convert convert) {
  size_t start = samples->size();
  samples->resize(start + count);
  float* out = samples->data() + start;
  for (size_t k = 0; k < count; ++k) {
    Sample value;
    // The buffer need not be aligned for the sample type.
    std::memcpy(&value, bytes + k * sizeof(Sample), sizeof(Sample));
    out[k] = convert(value);
  }
}

}  // namespace

bool decodeSamples(const AudioStreamBasicDescription& format, const void* data, size_t byteSize,
                   std::vector<float>* samples) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  bool isFloat = (format.mFormatFlags & kAudioFormatFlagIsFloat) != 0;
  if (format.mBitsPerChannel == 16) {
    appendAll<int16_t>(bytes, byteSize / 2, samples,
                       [](int16_t v) { return static_cast<float>(v) * 0.000030517578125f; });
  } else if (isFloat && format.mBitsPerChannel == 32) {
    size_t count = byteSize / 4;
    size_t start = samples->size();
    samples->resize(start + count);
    if (count > 0) std::memcpy(samples->data() + start, bytes, count * 4);
  } else if (isFloat && format.mBitsPerChannel == 64) {
    appendAll<double>(bytes, byteSize / 8, samples, [](double v) { return static_cast<float>(v); });
  } else {
    return false;
  }
  return true;
}

void LinearResampler::process(float* samples, size_t count, std::vector<int16_t>* out) {
  if (count == 0) return;
  const float* input = samples;
  size_t n = count;
  if (previous_) {
    samples[-1] = *previous_;
    input = samples - 1;
    n = count + 1;
  }
  double position = position_;
  const double end = static_cast<double>(n);
  // At most this many outputs: one per step while position + 1 < n.
  size_t room = end > position + 1.0 ? static_cast<size_t>((end - position) / step_) + 2 : 0;
  size_t written = out->size();
  out->resize(written + room);
  int16_t* target = out->data() + written;
  size_t made = 0;
  while (end > position + 1.0) {
    size_t i = static_cast<size_t>(position);
    float f = static_cast<float>(position - static_cast<double>(i));
    float a = input[i];
    float s = a + (input[i + 1] - a) * f;
    target[made++] = outputSample(s);
    position += step_;
  }
  out->resize(written + made);
  position_ = position - (end - 1.0);
  previous_ = input[n - 1];
}

AudioConverter::AudioConverter(const AudioStreamBasicDescription& format)
    : format_(format), resampler_(format.mSampleRate) {}

void AudioConverter::consume(const void* data, size_t byteSize, std::string* records) {
  if (format_.mFormatID != kAudioFormatLinearPCM) return;
  scratch_.resize(1);
  if (!decodeSamples(format_, data, byteSize, &scratch_)) return;
  size_t count = scratch_.size() - 1;
  if (count > 0) resampler_.process(scratch_.data() + 1, count, &pending_);

  size_t whole = pending_.size() / kSamplesPerFrame;
  if (whole == 0) return;
  size_t start = records->size();
  records->resize(start + whole * kRecordSize);
  char* out = records->data() + start;
  for (size_t r = 0; r < whole; ++r) {
    const int16_t* frame = pending_.data() + r * kSamplesPerFrame;
    const unsigned char length[4] = {kBytesPerFrame & 0xff, (kBytesPerFrame >> 8) & 0xff, 0, 0};
    std::memcpy(out, length, 4);
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(out + 4, frame, kBytesPerFrame);
    } else {
      for (size_t k = 0; k < kSamplesPerFrame; ++k) {
        auto v = static_cast<uint16_t>(frame[k]);
        out[4 + 2 * k] = static_cast<char>(v & 0xff);
        out[5 + 2 * k] = static_cast<char>(v >> 8);
      }
    }
    out += kRecordSize;
  }
  pending_.erase(pending_.begin(),
                 pending_.begin() + static_cast<ptrdiff_t>(whole * kSamplesPerFrame));
}

}  // namespace mervanto
