// A repeating timer that fires on a queue. A tick that falls due while the handler
// still runs is dropped: the timer fires again at its next period.
#pragma once

#include <functional>
#include <memory>

#include "platform/runtime/dispatch_queue.h"

namespace mervanto {

// Ticks keep a fixed rate: tick k is due k periods after construction, so a late
// tick does not shift the ones after it. After a tick that ran past later due
// times, the next tick is the first one due in the future.
class RepeatingTimer {
 public:
  // Starts at once; the first tick comes one period after construction. `handler`
  // runs on `queue`. Periods are clamped to between one millisecond and 1e9 seconds.
  RepeatingTimer(DispatchQueue& queue, double periodSeconds, std::function<void()> handler);
  // Cancels. Destroyed on its queue (its own handler included), the handler never
  // runs again. Elsewhere, a tick already under way may still finish. Must happen
  // before the queue itself is destroyed.
  ~RepeatingTimer();
  RepeatingTimer(const RepeatingTimer&) = delete;
  RepeatingTimer& operator=(const RepeatingTimer&) = delete;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace mervanto
