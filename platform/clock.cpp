// The real clocks of this machine.
#include "platform/clock.h"

#include <chrono>
#include <thread>

namespace mervanto {

double SystemClock::now() const {
  using namespace std::chrono;
  // Converting to a double count of seconds keeps the fraction, so 1500 ms reads as 1.5.
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

double SystemClock::wallNow() const {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

void SystemClock::sleepFor(double seconds) const {
  // NaN fails this comparison too, so it returns at once.
  if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

}  // namespace mervanto
