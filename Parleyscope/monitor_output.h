// The monitor's output lines and the rule that decides when one is written: at the
// first poll, when the readings change, and otherwise every keepalive interval.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Parleyscope/meeting_reading.h"

namespace mervanto {

// The line for one poll, compact with sorted keys and a final newline. `startedAt`
// is wall-clock seconds since 1970; `pollMs` whole milliseconds.
std::string readingsLine(const std::vector<MeetingReading>& readings, double startedAt,
                         long long pollMs);

// Milliseconds from seconds, rounded half away from zero.
long long roundedMilliseconds(double seconds);

class Emitter {
 public:
  // Longest time without a line while polls run, in seconds.
  static constexpr double kKeepaliveInterval = 5.0;

  enum class Outcome { written, unchanged, writeFailed };

  // `write` writes one whole line and answers whether it succeeded.
  explicit Emitter(std::function<bool(const std::string&)> write) : write_(std::move(write)) {}

  // Writes the line for this poll unless the readings equal those of the last line
  // and that line is younger than the keepalive interval. `now` is the wall-clock time.
  Outcome emit(const std::vector<MeetingReading>& readings, double startedAt, long long pollMs,
               double now);

 private:
  std::function<bool(const std::string&)> write_;
  std::optional<std::vector<MeetingReading>> lastReadings_;
  std::optional<double> lastEmittedAt_;
};

}  // namespace mervanto
