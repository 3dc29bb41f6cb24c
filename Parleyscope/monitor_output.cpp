// The monitor's output lines and when they are written.
#include "Parleyscope/monitor_output.h"

#include <cmath>

#include <nlohmann/json.hpp>

namespace mervanto {

long long roundedMilliseconds(double seconds) {
  return std::llround(seconds * 1000);
}

std::string readingsLine(const std::vector<MeetingReading>& readings, double startedAt,
                         long long pollMs) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& reading : readings) {
    list.push_back({{"app", reading.app},
                    {"blind", reading.blind},
                    {"participants", reading.participants},
                    {"speakers", reading.speakers},
                    {"truncated", reading.truncated},
                    {"unnamed", reading.unnamed}});
  }
  nlohmann::json line = {
      {"at", roundedMilliseconds(startedAt)}, {"pollMs", pollMs}, {"readings", std::move(list)}};
  // Names come from other applications; a broken byte sequence must not cost the
  // whole line, so it is replaced rather than refused.
  return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

Emitter::Outcome Emitter::emit(const std::vector<MeetingReading>& readings, double startedAt,
                               long long pollMs, double now) {
  if (lastReadings_ && lastEmittedAt_ && readings == *lastReadings_ &&
      now - *lastEmittedAt_ < kKeepaliveInterval) {
    return Outcome::unchanged;
  }
  if (!write_(readingsLine(readings, startedAt, pollMs))) return Outcome::writeFailed;
  lastReadings_ = readings;
  lastEmittedAt_ = now;
  return Outcome::written;
}

}  // namespace mervanto
