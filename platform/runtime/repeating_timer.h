// A repeating timer that fires on a queue. A tick that falls due while the handler
// still runs is dropped: the timer fires again at its next period.
#pragma once

#include <functional>
#include <memory>

#include "platform/runtime/dispatch_queue.h"

namespace mervanto {

class RepeatingTimer {
 public:
  // Starts at once; the first tick comes one period after construction.
  RepeatingTimer(DispatchQueue& queue, double periodSeconds, std::function<void()> handler);
  ~RepeatingTimer();  // Cancels; must run on the timer's queue or after it stopped.
  RepeatingTimer(const RepeatingTimer&) = delete;
  RepeatingTimer& operator=(const RepeatingTimer&) = delete;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace mervanto
