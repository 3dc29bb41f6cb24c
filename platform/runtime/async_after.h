// Work that runs on a queue once a delay has passed.
#pragma once

#include <functional>

#include "platform/runtime/dispatch_queue.h"

namespace mervanto {

// Runs `work` on `queue` after `seconds` (at once for zero or less), like any other
// work submitted to the queue. Safe to call from any thread; work still waiting when
// the queue is destroyed is dropped without running.
void asyncAfter(DispatchQueue& queue, double seconds, std::function<void()> work);

}  // namespace mervanto
