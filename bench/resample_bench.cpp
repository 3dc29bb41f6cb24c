// Decoding plus resampling into records, in 20 ms blocks, beside libsamplerate's
// linear converter doing the same work on the same input.
#include <benchmark/benchmark.h>
#include <samplerate.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "audio-capture/audio_converter.h"

namespace mervanto {
namespace {

constexpr double kSeconds = 10;

struct Input {
  AudioStreamBasicDescription format;
  std::string bytes;  // the whole input
  size_t blockSamples = 0;
  size_t bytesPerSample = 0;
  size_t samples() const { return bytes.size() / bytesPerSample; }
};

// Ten seconds of a 1 kHz tone under noise, as 48 kHz float or 44.1 kHz 16-bit.
Input makeInput(double rate, bool isFloat) {
  Input input;
  input.format.mSampleRate = rate;
  input.format.mFormatID = kAudioFormatLinearPCM;
  input.format.mFormatFlags = isFloat ? kAudioFormatFlagIsFloat : 0;
  input.format.mChannelsPerFrame = 1;
  input.format.mBitsPerChannel = isFloat ? 32 : 16;
  input.bytesPerSample = input.format.mBitsPerChannel / 8;
  input.blockSamples = static_cast<size_t>(rate * 0.02);
  std::mt19937 random(7);
  std::uniform_real_distribution<double> noise(-0.1, 0.1);
  size_t count = static_cast<size_t>(rate * kSeconds);
  input.bytes.resize(count * input.bytesPerSample);
  for (size_t k = 0; k < count; ++k) {
    double v = 0.6 * std::sin(2 * M_PI * 1000.0 * k / rate) + noise(random);
    if (isFloat) {
      float f = static_cast<float>(v);
      std::memcpy(&input.bytes[k * 4], &f, 4);
    } else {
      auto s = static_cast<int16_t>(v * 32767);
      std::memcpy(&input.bytes[k * 2], &s, 2);
    }
  }
  return input;
}

const Input& input48kFloat() {
  static const Input input = makeInput(48000, true);
  return input;
}
const Input& input44kInt16() {
  static const Input input = makeInput(44100, false);
  return input;
}

void report(benchmark::State& state, const Input& input) {
  double samples = static_cast<double>(input.samples()) * static_cast<double>(state.iterations());
  state.SetItemsProcessed(static_cast<int64_t>(samples));
  // Seconds of audio per second of this core.
  state.counters["realtime"] =
      benchmark::Counter(samples / input.format.mSampleRate, benchmark::Counter::kIsRate);
}

void converterBench(benchmark::State& state, const Input& input) {
  size_t blockBytes = input.blockSamples * input.bytesPerSample;
  std::string records;
  records.reserve(4 * kRecordSize);
  size_t produced = 0;
  for (auto _ : state) {
    AudioConverter converter(input.format);
    for (size_t at = 0; at < input.bytes.size(); at += blockBytes) {
      records.clear();
      converter.consume(input.bytes.data() + at, std::min(blockBytes, input.bytes.size() - at),
                        &records);
      produced += records.size();
      benchmark::DoNotOptimize(records.data());
    }
  }
  benchmark::DoNotOptimize(produced);
  report(state, input);
}

// The same work with SRC_LINEAR: decode to float, resample, convert to 16-bit and
// cut the records.
void srcLinearBench(benchmark::State& state, const Input& input) {
  const double ratio = kTargetSampleRate / input.format.mSampleRate;
  std::vector<float> decoded(input.blockSamples);
  std::vector<float> resampled(static_cast<size_t>(input.blockSamples * ratio) + 16);
  std::vector<short> pending;
  std::string records;
  size_t produced = 0;
  for (auto _ : state) {
    int error = 0;
    SRC_STATE* converter = src_new(SRC_LINEAR, 1, &error);
    if (converter == nullptr) {
      state.SkipWithError(src_strerror(error));
      return;
    }
    for (size_t at = 0; at < input.samples(); at += input.blockSamples) {
      size_t n = std::min(input.blockSamples, input.samples() - at);
      const char* bytes = input.bytes.data() + at * input.bytesPerSample;
      if (input.format.mBitsPerChannel == 16) {
        src_short_to_float_array(reinterpret_cast<const short*>(bytes), decoded.data(),
                                 static_cast<int>(n));
      } else {
        std::memcpy(decoded.data(), bytes, n * 4);
      }
      SRC_DATA data{};
      data.data_in = decoded.data();
      data.input_frames = static_cast<long>(n);
      data.data_out = resampled.data();
      data.output_frames = static_cast<long>(resampled.size());
      data.src_ratio = ratio;
      src_process(converter, &data);
      size_t start = pending.size();
      pending.resize(start + static_cast<size_t>(data.output_frames_gen));
      src_float_to_short_array(resampled.data(), pending.data() + start,
                               static_cast<int>(data.output_frames_gen));
      records.clear();
      size_t whole = pending.size() / kSamplesPerFrame;
      for (size_t r = 0; r < whole; ++r) {
        records.append("\x80\x02\x00\x00", 4);
        records.append(reinterpret_cast<const char*>(pending.data() + r * kSamplesPerFrame),
                       kBytesPerFrame);
      }
      pending.erase(pending.begin(),
                    pending.begin() + static_cast<ptrdiff_t>(whole * kSamplesPerFrame));
      produced += records.size();
      benchmark::DoNotOptimize(records.data());
    }
    src_delete(converter);
  }
  benchmark::DoNotOptimize(produced);
  report(state, input);
}

void BM_Converter_48kHzFloat(benchmark::State& state) {
  converterBench(state, input48kFloat());
}
void BM_SrcLinear_48kHzFloat(benchmark::State& state) {
  srcLinearBench(state, input48kFloat());
}
void BM_Converter_44kHzInt16(benchmark::State& state) {
  converterBench(state, input44kInt16());
}
void BM_SrcLinear_44kHzInt16(benchmark::State& state) {
  srcLinearBench(state, input44kInt16());
}

BENCHMARK(BM_Converter_48kHzFloat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SrcLinear_48kHzFloat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Converter_44kHzInt16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SrcLinear_44kHzInt16)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mervanto

BENCHMARK_MAIN();
