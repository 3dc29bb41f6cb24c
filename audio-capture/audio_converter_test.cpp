// Tests of decoding, the linear resampler and record cutting.
#include "audio-capture/audio_converter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace mervanto {
namespace {

AudioStreamBasicDescription formatOf(double rate, uint32_t bits, bool isFloat,
                                     uint32_t channels = 1) {
  AudioStreamBasicDescription format;
  format.mSampleRate = rate;
  format.mFormatID = kAudioFormatLinearPCM;
  format.mFormatFlags = isFloat ? kAudioFormatFlagIsFloat : 0;
  format.mChannelsPerFrame = channels;
  format.mBitsPerChannel = bits;
  format.mBytesPerFrame = channels * bits / 8;
  format.mBytesPerPacket = format.mBytesPerFrame;
  format.mFramesPerPacket = 1;
  return format;
}

template <typename T>
std::string bytesOf(const std::vector<T>& values) {
  std::string bytes(values.size() * sizeof(T), '\0');
  if (!values.empty()) std::memcpy(bytes.data(), values.data(), bytes.size());
  return bytes;
}

std::vector<float> floats(size_t count, uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> value(-1.2f, 1.2f);
  std::vector<float> out(count);
  for (float& v : out)
    v = value(random);
  return out;
}

// The algorithm as plainly written: the carried sample prepended to a fresh list,
// a double read position rebased on the block's last sample.
struct ReferenceResampler {
  explicit ReferenceResampler(double rate) : step(rate / 16000.0) {}
  double step;
  double position = 0;
  std::optional<float> previous;
  std::vector<int16_t> out;

  void process(const std::vector<float>& samples) {
    if (samples.empty()) return;
    std::vector<float> input;
    if (previous) input.push_back(*previous);
    input.insert(input.end(), samples.begin(), samples.end());
    double p = position;
    size_t n = input.size();
    while (static_cast<double>(n) > p + 1.0) {
      size_t i = static_cast<size_t>(p);
      float f = static_cast<float>(p - static_cast<double>(i));
      float s = input[i] + (input[i + 1] - input[i]) * f;
      float v = s < 1.0f ? std::max(s, -1.0f) * 32767.0f : 32767.0f;
      out.push_back(static_cast<int16_t>(v));
      p += step;
    }
    position = p - static_cast<double>(n - 1);
    previous = input[n - 1];
  }
};

// The samples of a stream of records; fails the test on a malformed record.
std::vector<int16_t> samplesOfRecords(const std::string& records) {
  EXPECT_EQ(records.size() % kRecordSize, 0u);
  std::vector<int16_t> samples;
  for (size_t at = 0; at + kRecordSize <= records.size(); at += kRecordSize) {
    EXPECT_EQ(records.substr(at, 4), std::string("\x80\x02\x00\x00", 4)) << "record at " << at;
    for (size_t k = 0; k < kSamplesPerFrame; ++k) {
      auto lo = static_cast<unsigned char>(records[at + 4 + 2 * k]);
      auto hi = static_cast<unsigned char>(records[at + 5 + 2 * k]);
      samples.push_back(static_cast<int16_t>(lo | hi << 8));
    }
  }
  return samples;
}

struct DecodeCase {
  const char* name;
  uint32_t bits;
  bool isFloat;
  std::string bytes;
  bool supported;
  std::vector<float> expected;
};

TEST(DecodeSamples, FormatTable) {
  double one = 1.0, quarter = -0.25, tiny = 1e-40;
  std::string doubles(24, '\0');
  std::memcpy(doubles.data(), &one, 8);
  std::memcpy(doubles.data() + 8, &quarter, 8);
  std::memcpy(doubles.data() + 16, &tiny, 8);
  const DecodeCase cases[] = {
      {"int16",
       16,
       false,
       bytesOf<int16_t>({0, 16384, -32768, 32767}),
       true,
       {0.0f, 0.5f, -1.0f, 32767.0f / 32768.0f}},
      {"int16 with float flag",
       16,
       true,
       bytesOf<int16_t>({-16384, 1}),
       true,
       {-0.5f, 1.0f / 32768.0f}},
      {"int16 odd byte dropped", 16, false, bytesOf<int16_t>({8192}) + "x", true, {0.25f}},
      {"int16 one byte", 16, false, "x", true, {}},
      {"float32", 32, true, bytesOf<float>({0.125f, -3.5f, 1.0f}), true, {0.125f, -3.5f, 1.0f}},
      {"float32 partial sample dropped", 32, true, bytesOf<float>({0.5f}) + "abc", true, {0.5f}},
      {"float64", 64, true, doubles, true, {1.0f, -0.25f, static_cast<float>(tiny)}},
      {"float64 under 8 bytes", 64, true, "1234567", true, {}},
      {"int32 without float flag", 32, false, bytesOf<int32_t>({1, 2}), false, {}},
      {"int64 without float flag", 64, false, doubles, false, {}},
      {"int24", 24, false, "abcdef", false, {}},
      {"int8", 8, false, "ab", false, {}},
  };
  for (const DecodeCase& c : cases) {
    std::vector<float> samples{42.0f};  // decoding appends
    bool supported =
        decodeSamples(formatOf(48000, c.bits, c.isFloat), c.bytes.data(), c.bytes.size(), &samples);
    EXPECT_EQ(supported, c.supported) << c.name;
    std::vector<float> expected{42.0f};
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    EXPECT_EQ(samples, expected) << c.name;
  }
}

TEST(OutputSample, ClampsAndMapsNaNToFullScale) {
  const std::pair<float, int16_t> cases[] = {
      {0.0f, 0},
      {0.5f, 16383},  // 16383.5 truncated toward zero
      {-0.5f, -16383},
      {1.0f, 32767},
      {1.5f, 32767},
      {-1.0f, -32767},
      {-7.0f, -32767},
      {std::numeric_limits<float>::infinity(), 32767},
      {-std::numeric_limits<float>::infinity(), -32767},
      {std::numeric_limits<float>::quiet_NaN(), 32767},
      {0.99999f, 32766},
      {-0.99999f, -32766},
  };
  for (auto [input, expected] : cases)
    EXPECT_EQ(outputSample(input), expected) << input;
}

TEST(AudioConverter, At48kHzEveryBlockOf960SamplesGivesExactlyOneRecord) {
  AudioConverter converter(formatOf(48000, 32, true));
  auto input = floats(960 * 6, 1);
  for (size_t block = 0; block < 6; ++block) {
    std::string records;
    converter.consume(input.data() + block * 960, 960 * sizeof(float), &records);
    EXPECT_EQ(records.size(), kRecordSize) << "block " << block;
    EXPECT_TRUE(converter.pendingSamples().empty()) << "block " << block;
    // Step 3.0: output k of the first block is input sample 3k exactly.
    if (block == 0) {
      auto samples = samplesOfRecords(records);
      for (size_t k = 0; k < kSamplesPerFrame; ++k) {
        ASSERT_EQ(samples[k], outputSample(input[3 * k])) << k;
      }
    }
  }
}

TEST(AudioConverter, ValuesAtAndBeyondFullScaleAndNaNAsOutput) {
  // At step 3.0 with no fraction each output is one input sample unchanged.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<float> values = {1.0f, 2.0f, -1.0f, -2.0f, nan, 0.25f};
  std::vector<float> input;
  for (size_t k = 0; k < 960; ++k)
    input.push_back(k % 3 == 0 ? values[(k / 3) % 6] : 0.0f);
  AudioConverter converter(formatOf(48000, 32, true));
  std::string records;
  converter.consume(input.data(), input.size() * sizeof(float), &records);
  auto samples = samplesOfRecords(records);
  ASSERT_EQ(samples.size(), 320u);
  const int16_t expected[] = {32767, 32767, -32767, -32767, 32767, 8191};
  for (size_t k = 0; k < 12; ++k)
    EXPECT_EQ(samples[k], expected[k % 6]) << k;
}

TEST(AudioConverter, FewerSamplesThanARecordWaitForTheNextBlock) {
  AudioConverter converter(formatOf(48000, 32, true));
  auto input = floats(960, 2);
  std::string records;
  converter.consume(input.data(), 900 * sizeof(float), &records);
  EXPECT_TRUE(records.empty());
  EXPECT_EQ(converter.pendingSamples().size(), 300u);
  converter.consume(input.data() + 900, 60 * sizeof(float), &records);
  EXPECT_EQ(records.size(), kRecordSize);
  EXPECT_TRUE(converter.pendingSamples().empty());
}

struct StreamCase {
  const char* name;
  double rate;
  uint32_t bits;
  bool isFloat;
  uint32_t channels;
};

// Blocks of irregular sizes, the same input for every case.
std::vector<size_t> irregularBlocks(size_t total, uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<size_t> size(1, 1500);
  std::vector<size_t> blocks;
  for (size_t used = 0; used < total;) {
    size_t n = std::min(size(random), total - used);
    blocks.push_back(n);
    used += n;
  }
  return blocks;
}

TEST(AudioConverter, MatchesThePlainAlgorithmBitForBitAcrossFormatsAndBlocks) {
  const StreamCase cases[] = {
      {"48 kHz float32", 48000, 32, true, 1},
      {"44.1 kHz int16", 44100, 16, false, 1},
      {"44.1 kHz float64", 44100, 64, true, 1},
      {"96 kHz int16 float flag", 96000, 16, true, 1},
      {"22.05 kHz float32", 22050, 32, true, 1},
      {"8 kHz upsampled", 8000, 32, true, 1},
      {"48 kHz stereo float32", 48000, 32, true, 2},
      {"192 kHz float32", 192000, 32, true, 1},
  };
  for (const StreamCase& c : cases) {
    auto values = floats(44100, 3);
    std::string bytes;
    std::vector<float> decoded;  // what the decoder must see, as floats
    for (float v : values) {
      if (c.bits == 16) {
        auto s = static_cast<int16_t>(std::clamp(v, -1.0f, 0.99f) * 32768.0f);
        bytes += bytesOf<int16_t>({s});
        decoded.push_back(static_cast<float>(s) / 32768.0f);
      } else if (c.bits == 32) {
        bytes += bytesOf<float>({v});
        decoded.push_back(v);
      } else {
        double d = static_cast<double>(v) * (1.0 + 1e-12);
        bytes += bytesOf<double>({d});
        decoded.push_back(static_cast<float>(d));
      }
    }
    size_t bytesPerSample = c.bits / 8;
    AudioConverter converter(formatOf(c.rate, c.bits, c.isFloat, c.channels));
    ReferenceResampler reference(c.rate);
    std::string records;
    size_t at = 0;
    for (size_t n : irregularBlocks(values.size(), 4)) {
      converter.consume(bytes.data() + at * bytesPerSample, n * bytesPerSample, &records);
      reference.process(std::vector<float>(decoded.begin() + at, decoded.begin() + at + n));
      at += n;
    }
    auto samples = samplesOfRecords(records);
    size_t whole = reference.out.size() / kSamplesPerFrame * kSamplesPerFrame;
    ASSERT_EQ(samples.size(), whole) << c.name;
    EXPECT_TRUE(std::equal(samples.begin(), samples.end(), reference.out.begin())) << c.name;
    EXPECT_EQ(converter.pendingSamples(),
              std::vector<int16_t>(reference.out.begin() + whole, reference.out.end()))
        << c.name;
    EXPECT_EQ(converter.resampler().position(), reference.position) << c.name;
    EXPECT_GE(converter.resampler().position(), 0.0) << c.name;
  }
}

TEST(AudioConverter, At44100HzBlockSizesDoNotChangeTheOutput) {
  std::vector<int16_t> input(44100 * 2);
  for (size_t k = 0; k < input.size(); ++k) {
    input[k] = static_cast<int16_t>(20000 * std::sin(2 * M_PI * 1000.0 * k / 44100.0));
  }
  auto run = [&](const std::vector<size_t>& blocks) {
    AudioConverter converter(formatOf(44100, 16, false));
    std::string records;
    size_t at = 0;
    for (size_t i = 0; at < input.size(); ++i) {
      size_t n = std::min(blocks[i % blocks.size()], input.size() - at);
      converter.consume(input.data() + at, n * 2, &records);
      at += n;
    }
    return samplesOfRecords(records);
  };
  auto whole = run({input.size()});
  ASSERT_EQ(whole.size(), 32000u / 320 * 320);
  const std::vector<std::vector<size_t>> cuttings = {{441}, {512}, {1}, {7, 1000, 13}, {4410}};
  for (const auto& blocks : cuttings) {
    auto cut = run(blocks);
    ASSERT_EQ(cut.size(), whole.size()) << "first block " << blocks[0];
    int worst = 0;
    for (size_t k = 0; k < cut.size(); ++k)
      worst = std::max(worst, std::abs(cut[k] - whole[k]));
    // Only the rounding of the accumulated position differs: at most a step of one.
    EXPECT_LE(worst, 1) << "first block " << blocks[0];
  }
}

TEST(AudioConverter, FirstBlockStartsAtZeroAndLaterBlocksWithTheCarriedSample) {
  AudioConverter converter(formatOf(44100, 32, true));
  std::vector<float> first = {0.1f, 0.2f, 0.3f};
  std::string records;
  converter.consume(first.data(), first.size() * 4, &records);
  // Position 0 gives an output; 2.75625 would need a sample after the third.
  ASSERT_EQ(converter.pendingSamples().size(), 1u);
  EXPECT_EQ(converter.pendingSamples()[0], outputSample(0.1f));
  EXPECT_DOUBLE_EQ(converter.resampler().position(), 2.75625 - 2.0);
  EXPECT_EQ(converter.resampler().previousSample(), 0.3f);
  std::vector<float> second = {0.5f, 0.7f};
  converter.consume(second.data(), second.size() * 4, &records);
  // Input is 0.3, 0.5, 0.7 from position 0.75625: between the carried 0.3 and 0.5.
  ASSERT_EQ(converter.pendingSamples().size(), 2u);
  float f = static_cast<float>(2.75625 - 2.0);
  EXPECT_EQ(converter.pendingSamples()[1], outputSample(0.3f + (0.5f - 0.3f) * f));
}

TEST(AudioConverter, IgnoresBuffersItCannotDecode) {
  auto notPcm = formatOf(48000, 32, true);
  notPcm.mFormatID = fourCharCode("aac ");
  auto intThirtyTwo = formatOf(48000, 32, false);
  for (const auto& format : {notPcm, intThirtyTwo}) {
    AudioConverter converter(format);
    auto input = floats(960 * 2, 5);
    std::string records;
    converter.consume(input.data(), input.size() * 4, &records);
    EXPECT_TRUE(records.empty());
    EXPECT_TRUE(converter.pendingSamples().empty());
    EXPECT_FALSE(converter.resampler().previousSample());
  }
}

TEST(AudioConverter, ChannelsAreNotConsultedEveryValueIsOneSample) {
  auto input = floats(1920, 6);
  AudioConverter stereo(formatOf(48000, 32, true, 2));
  AudioConverter mono(formatOf(48000, 32, true, 1));
  std::string a, b;
  stereo.consume(input.data(), input.size() * 4, &a);
  mono.consume(input.data(), input.size() * 4, &b);
  EXPECT_EQ(a.size(), 2 * kRecordSize);
  EXPECT_EQ(a, b);
}

}  // namespace
}  // namespace mervanto
