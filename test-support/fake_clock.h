// A clock that moves only when told to, or when something sleeps on it.
#pragma once

#include <mutex>

#include "platform/clock.h"

namespace mervanto {

class FakeClock : public Clock {
 public:
  explicit FakeClock(double start = 1000.0, double wallOrigin = 1.7e9)
      : now_(start), wallOffset_(wallOrigin - start) {}

  double now() const override;
  double wallNow() const override;
  // Advances the clock by `seconds` without blocking.
  void sleepFor(double seconds) const override;
  void advance(double seconds) const { sleepFor(seconds); }

 private:
  mutable std::mutex mutex_;
  mutable double now_;
  double wallOffset_;
};

}  // namespace mervanto
