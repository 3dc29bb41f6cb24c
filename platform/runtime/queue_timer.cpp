// The runtime's timers behind the timer factory.
#include "platform/runtime/queue_timer.h"

#include <atomic>
#include <utility>

#include "platform/runtime/repeating_timer.h"

namespace mervanto {
namespace {

class DispatchTimer : public QueueTimer {
 public:
  DispatchTimer(DispatchQueue& queue, double periodSeconds, std::function<void()> tick)
      : cancelled_(std::make_shared<std::atomic<bool>>(false)), timer_(queue, periodSeconds, tick) {
    // The repeating timer's first tick comes one period late; this one comes at once.
    queue.async([cancelled = cancelled_, tick = std::move(tick)] {
      if (!*cancelled) tick();
    });
  }
  ~DispatchTimer() override { *cancelled_ = true; }

 private:
  std::shared_ptr<std::atomic<bool>> cancelled_;
  RepeatingTimer timer_;
};

}  // namespace

QueueTimerFactory dispatchTimers() {
  return [](DispatchQueue& queue, double periodSeconds, std::function<void()> tick) {
    return std::make_unique<DispatchTimer>(queue, periodSeconds, std::move(tick));
  };
}

}  // namespace mervanto
