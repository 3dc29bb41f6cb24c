// Reading and writing WAV files: the simulated system output can play one, and the
// demo saves captured records as one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mervanto::simdesk {

struct WavAudio {
  double sampleRate = 0;
  uint32_t channels = 0;
  uint32_t bitsPerChannel = 0;
  bool isFloat = false;
  // Interleaved samples, full scale ±1.0.
  std::vector<double> samples;
};

// Integer PCM of 8, 16, 24 or 32 bits and float of 32 or 64 bits (plain or
// extensible format chunk). Answers nothing for anything else or a malformed file.
std::optional<WavAudio> parseWav(std::string_view bytes, std::string* error);

// A 16-bit integer PCM WAV file of the given interleaved samples.
std::string encodeWav16(const std::vector<int16_t>& samples, uint32_t sampleRate,
                        uint32_t channels);

}  // namespace mervanto::simdesk
