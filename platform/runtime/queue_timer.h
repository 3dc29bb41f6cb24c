// Timers that tick on a queue, made through a factory so that tests can tick them
// by hand.
#pragma once

#include <functional>
#include <memory>

#include "platform/runtime/dispatch_queue.h"

namespace mervanto {

// A started timer; destroying it cancels it.
class QueueTimer {
 public:
  virtual ~QueueTimer() = default;
};

// Starts a timer whose `tick` runs on `queue` at once and then every `periodSeconds`.
using QueueTimerFactory = std::function<std::unique_ptr<QueueTimer>(
    DispatchQueue& queue, double periodSeconds, std::function<void()> tick)>;

// The timers of the runtime: the first tick is submitted to the queue at once, the
// later ones come from a RepeatingTimer.
QueueTimerFactory dispatchTimers();

}  // namespace mervanto
