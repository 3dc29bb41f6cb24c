// A fixed-rate timer on a queue's event loop that drops ticks instead of queueing them.
#include "platform/runtime/repeating_timer.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <utility>

#include <asio/steady_timer.hpp>

namespace mervanto {
namespace {

using Clock = std::chrono::steady_clock;

constexpr double kShortestPeriod = 1e-3;
// Far below the overflow of the clock's nanosecond count.
constexpr double kLongestPeriod = 1e9;

Clock::duration clampedPeriod(double seconds) {
  if (!(seconds >= kShortestPeriod)) seconds = kShortestPeriod;  // NaN included
  seconds = std::min(seconds, kLongestPeriod);
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

}  // namespace

// Two event loop timers take turns: tick k waits on timer k % 2, and the next tick is
// always armed before the current one fires. The event loop re-arms its kernel timer
// after every expiry to the earliest wait left, which is then already the next tick,
// so re-arming the timer that just fired for the tick after that is not the earliest
// and costs no further system call (one timer re-armed per tick costs two).
struct RepeatingTimer::State {
  State(asio::io_context& context, Clock::duration every, std::function<void()> onTick)
      : timers{asio::steady_timer(context), asio::steady_timer(context)},
        start(Clock::now()),
        period(every),
        handler(std::move(onTick)) {}

  // Waits for tick number `index` on its timer. Called with `mutex` held.
  void armLocked(std::int64_t index, const std::shared_ptr<State>& self) {
    asio::steady_timer& timer = timers[static_cast<std::size_t>(index % 2)];
    // Setting the time cancels a wait still pending on this timer.
    timer.expires_at(start + index * period);
    // A weak reference, so that a pending wait never keeps a destroyed timer's state.
    timer.async_wait([index, weak = std::weak_ptr<State>(self)](const std::error_code& error) {
      if (error) return;
      if (auto state = weak.lock()) state->fire(index, state);
    });
  }

  // Runs on the queue when the wait for tick `index` has ended.
  void fire(std::int64_t index, const std::shared_ptr<State>& self) {
    {
      std::lock_guard lock(mutex);
      // A wait that ended before it could be cancelled, for a tick that was skipped.
      if (cancelled || index != next) return;
    }
    handler();
    std::lock_guard lock(mutex);
    if (cancelled) return;  // the handler destroyed its own timer
    // Ticks that fell due while the handler ran are skipped, not queued.
    std::int64_t due = (Clock::now() - start) / period + 1;
    next = std::max(due, index + 1);
    if (next == index + 1) {
      armLocked(index + 2, self);  // tick index + 1 is armed already
    } else {
      armLocked(next, self);
      armLocked(next + 1, self);
    }
  }

  // Guards the timers, `next` and `cancelled` against a destructor running off the
  // queue.
  std::mutex mutex;
  std::array<asio::steady_timer, 2> timers;
  const Clock::time_point start;
  const Clock::duration period;
  const std::function<void()> handler;
  // The tick whose wait may run the handler; earlier ones were skipped.
  std::int64_t next = 1;
  bool cancelled = false;
};

RepeatingTimer::RepeatingTimer(DispatchQueue& queue, double periodSeconds,
                               std::function<void()> handler)
    : state_(std::make_shared<State>(queue.context(), clampedPeriod(periodSeconds),
                                     std::move(handler))) {
  std::lock_guard lock(state_->mutex);
  state_->armLocked(1, state_);
  state_->armLocked(2, state_);
}

RepeatingTimer::~RepeatingTimer() {
  {
    std::lock_guard lock(state_->mutex);
    state_->cancelled = true;
    for (auto& timer : state_->timers)
      timer.cancel();
  }
  // A tick under way keeps the state alive until it returns.
  state_.reset();
}

}  // namespace mervanto
