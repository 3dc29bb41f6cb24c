// Reading Soundsiphon's records in tests: their samples, and the power of a tone in
// them.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace mervanto {

inline constexpr size_t kRecordBytes = 644;

// The power of `frequency` in `samples` at 16 kHz (Goertzel).
inline double tonePower(const std::vector<int16_t>& samples, double frequency) {
  double coefficient = 2 * std::cos(2 * M_PI * frequency / 16000.0);
  double s1 = 0, s2 = 0;
  for (int16_t x : samples) {
    double s0 = x + coefficient * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  return s1 * s1 + s2 * s2 - coefficient * s1 * s2;
}

// Checks the framing of `bytes` (whole records, each behind the length 640) and
// answers the samples of its records.
inline std::vector<int16_t> recordSamples(const std::string& bytes) {
  EXPECT_EQ(bytes.size() % kRecordBytes, 0u);
  std::vector<int16_t> samples;
  for (size_t at = 0; at + kRecordBytes <= bytes.size(); at += kRecordBytes) {
    EXPECT_EQ(bytes.substr(at, 4), std::string("\x80\x02\x00\x00", 4)) << "at " << at;
    for (size_t k = 0; k < 320; ++k) {
      auto lo = static_cast<unsigned char>(bytes[at + 4 + 2 * k]);
      auto hi = static_cast<unsigned char>(bytes[at + 5 + 2 * k]);
      samples.push_back(static_cast<int16_t>(lo | hi << 8));
    }
  }
  return samples;
}

}  // namespace mervanto
