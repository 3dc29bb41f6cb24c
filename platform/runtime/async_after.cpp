// Delayed work on a queue's event loop, one timer per submission.
#include "platform/runtime/async_after.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <system_error>

#include <asio/steady_timer.hpp>

namespace mervanto {

void asyncAfter(DispatchQueue& queue, double seconds, std::function<void()> work) {
  // Bounded far below the overflow of the clock's nanosecond count; NaN is no delay.
  seconds = seconds > 0 ? std::min(seconds, 1e9) : 0;
  auto timer = std::make_shared<asio::steady_timer>(
      queue.context(), std::chrono::duration_cast<asio::steady_timer::duration>(
                           std::chrono::duration<double>(seconds)));
  // The handler keeps the timer alive until it has run.
  timer->async_wait([timer, work = std::move(work)](const std::error_code& error) {
    if (!error) work();
  });
}

}  // namespace mervanto
