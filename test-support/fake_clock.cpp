// A clock that moves only when told to.
#include "test-support/fake_clock.h"

namespace mervanto {

double FakeClock::now() const {
  std::lock_guard lock(mutex_);
  return now_;
}

double FakeClock::wallNow() const {
  std::lock_guard lock(mutex_);
  return now_ + wallOffset_;
}

void FakeClock::sleepFor(double seconds) const {
  if (seconds <= 0) return;
  std::lock_guard lock(mutex_);
  now_ += seconds;
}

}  // namespace mervanto
