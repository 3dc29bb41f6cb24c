// Monotonic and wall clocks, and sleeping, so that time can be faked in tests.
#pragma once

namespace mervanto {

class Clock {
 public:
  virtual ~Clock() = default;

  // Seconds on a monotonic clock with an arbitrary origin.
  virtual double now() const = 0;

  // Seconds since 1970-01-01 00:00 UTC.
  virtual double wallNow() const = 0;

  // Blocks the calling thread for `seconds` (nothing when zero or less).
  virtual void sleepFor(double seconds) const = 0;
};

// The real clocks of this machine.
class SystemClock : public Clock {
 public:
  double now() const override;
  double wallNow() const override;
  void sleepFor(double seconds) const override;
};

}  // namespace mervanto
