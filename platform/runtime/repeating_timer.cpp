// A fixed-rate timer on a queue's event loop that drops ticks instead of queueing them.
#include "platform/runtime/repeating_timer.h"

#include <algorithm>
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

struct RepeatingTimer::State {
  State(asio::io_context& context, Clock::duration every, std::function<void()> onTick)
      : timer(context), start(Clock::now()), period(every), handler(std::move(onTick)) {}

  // Waits for tick number `index`. Called with `mutex` held.
  void scheduleLocked(std::int64_t index, const std::shared_ptr<State>& self) {
    tick = index;
    timer.expires_at(start + tick * period);
    // A weak reference, so that a pending wait never keeps a destroyed timer's state.
    timer.async_wait([weak = std::weak_ptr<State>(self)](const std::error_code& error) {
      if (error) return;
      if (auto state = weak.lock()) state->fire(state);
    });
  }

  // Runs on the queue when the wait for the current tick has ended.
  void fire(const std::shared_ptr<State>& self) {
    {
      std::lock_guard lock(mutex);
      if (cancelled) return;
    }
    handler();
    std::lock_guard lock(mutex);
    if (cancelled) return;  // the handler destroyed its own timer
    // Ticks that fell due while the handler ran are skipped, not queued.
    std::int64_t due = (Clock::now() - start) / period + 1;
    scheduleLocked(std::max(due, tick + 1), self);
  }

  // Guards `timer` and `cancelled` against a destructor running off the queue.
  std::mutex mutex;
  asio::steady_timer timer;
  const Clock::time_point start;
  const Clock::duration period;
  const std::function<void()> handler;
  std::int64_t tick = 0;
  bool cancelled = false;
};

RepeatingTimer::RepeatingTimer(DispatchQueue& queue, double periodSeconds,
                               std::function<void()> handler)
    : state_(std::make_shared<State>(queue.context(), clampedPeriod(periodSeconds),
                                     std::move(handler))) {
  std::lock_guard lock(state_->mutex);
  state_->scheduleLocked(1, state_);
}

RepeatingTimer::~RepeatingTimer() {
  {
    std::lock_guard lock(state_->mutex);
    state_->cancelled = true;
    state_->timer.cancel();
  }
  // A tick under way keeps the state alive until it returns.
  state_.reset();
}

}  // namespace mervanto
