// Destroying a serial queue from any thread, its own included.
#pragma once

#include <memory>

#include "platform/runtime/dispatch_queue.h"

namespace mervanto {

// Destroys `queue` at once, or, when called from work running on it (an object
// whose last reference went away there), on a short-lived thread that waits for
// that work to end: a queue's thread cannot join itself.
void disposeQueue(std::unique_ptr<SerialQueue> queue);

}  // namespace mervanto
