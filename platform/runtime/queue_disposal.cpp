// Queue disposal that never joins a thread from itself.
#include "platform/runtime/queue_disposal.h"

#include <thread>
#include <utility>

namespace mervanto {

void disposeQueue(std::unique_ptr<SerialQueue> queue) {
  if (!queue) return;
  if (!queue->isCurrent()) {
    queue.reset();
    return;
  }
  std::thread([owned = std::move(queue)]() mutable { owned.reset(); }).detach();
}

}  // namespace mervanto
