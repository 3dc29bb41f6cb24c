// The demo's audio reader: takes Soundsiphon's records from standard input and
// prints, every second, how many arrived and how loud they were; can save them as
// a WAV file.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/simdesk/wav_file.h"

namespace {

constexpr size_t kRecordSize = 644;
constexpr size_t kSamples = 320;

double decibels(double level) {
  return level > 0 ? 20 * std::log10(level) : -INFINITY;
}

}  // namespace

int main(int argc, char** argv) {
  std::string wavPath = argc > 1 ? argv[1] : "";
  std::vector<int16_t> all;
  std::string pending;
  size_t total = 0, second = 0, malformed = 0;
  double sumSquares = 0;
  int peak = 0;
  char buffer[8192];
  auto report = [&](size_t records, const char* when) {
    double rms = records ? std::sqrt(sumSquares / static_cast<double>(records * kSamples)) : 0;
    std::printf("%s %3zu records (%.1f s of audio)  level %6.1f dBFS rms, peak %6.1f dBFS\n", when,
                records, static_cast<double>(records) * 0.02, decibels(rms / 32767),
                decibels(peak / 32767.0));
    std::fflush(stdout);
  };
  for (;;) {
    ssize_t n = ::read(0, buffer, sizeof buffer);
    if (n <= 0) break;
    pending.append(buffer, static_cast<size_t>(n));
    while (pending.size() >= kRecordSize) {
      if (pending.compare(0, 4, std::string("\x80\x02\x00\x00", 4)) != 0) ++malformed;
      for (size_t k = 0; k < kSamples; ++k) {
        auto lo = static_cast<unsigned char>(pending[4 + 2 * k]);
        auto hi = static_cast<unsigned char>(pending[5 + 2 * k]);
        auto sample = static_cast<int16_t>(lo | hi << 8);
        sumSquares += static_cast<double>(sample) * sample;
        peak = std::max(peak, std::abs(static_cast<int>(sample)));
        if (!wavPath.empty()) all.push_back(sample);
      }
      pending.erase(0, kRecordSize);
      ++total;
      // 50 records are one second of audio.
      if (++second == 50) {
        report(second, "  one second:");
        second = 0;
        sumSquares = 0;
        peak = 0;
      }
    }
  }
  std::printf("  in all: %zu records of 644 bytes, %zu malformed, %zu bytes left over\n", total,
              malformed, pending.size());
  if (!wavPath.empty()) {
    bool saved =
        mervanto::writeFileAtomically(wavPath, mervanto::simdesk::encodeWav16(all, 16000, 1), 0644);
    std::printf("  %s %s (16 kHz mono)\n", saved ? "saved" : "could not save", wavPath.c_str());
  }
  return malformed == 0 ? 0 : 1;
}
