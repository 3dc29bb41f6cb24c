// Timers that tick only when the test says so, for code that takes a timer factory.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/runtime/queue_timer.h"

namespace mervanto {

// Timers that tick only when the test says so, each tick run on the timer's queue.
class ManualTimers {
 public:
  QueueTimerFactory factory() {
    return [this](DispatchQueue& queue, double periodSeconds, std::function<void()> tick) {
      auto timer = std::make_shared<Timer>(queue, periodSeconds, std::move(tick));
      std::lock_guard lock(mutex_);
      timers_.push_back(timer);
      return std::make_unique<Handle>(timer);
    };
  }

  // Runs one tick of every timer not cancelled; returns how many ticked.
  int tick() {
    int ticked = 0;
    for (const auto& timer : all()) {
      if (timer->cancelled) continue;
      timer->queue.sync([&] {
        if (!timer->cancelled) timer->tick();
      });
      ++ticked;
    }
    return ticked;
  }
  // Runs a tick of the newest timer even when it was cancelled: a tick that was
  // already under way when the timer was stopped.
  void tickNewestRegardless() {
    auto timers = all();
    if (!timers.empty()) timers.back()->queue.sync(timers.back()->tick);
  }
  int started() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(timers_.size());
  }
  int running() const {
    int n = 0;
    for (const auto& timer : all())
      n += timer->cancelled ? 0 : 1;
    return n;
  }
  std::vector<double> periods() const {
    std::vector<double> periods;
    for (const auto& timer : all())
      periods.push_back(timer->period);
    return periods;
  }

 private:
  struct Timer {
    Timer(DispatchQueue& q, double p, std::function<void()> t)
        : queue(q), period(p), tick(std::move(t)) {}
    DispatchQueue& queue;
    double period;
    std::function<void()> tick;
    std::atomic<bool> cancelled = false;
  };
  class Handle : public QueueTimer {
   public:
    explicit Handle(std::shared_ptr<Timer> timer) : timer_(std::move(timer)) {}
    ~Handle() override { timer_->cancelled = true; }

   private:
    std::shared_ptr<Timer> timer_;
  };

  std::vector<std::shared_ptr<Timer>> all() const {
    std::lock_guard lock(mutex_);
    return timers_;
  }

  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<Timer>> timers_;
};

}  // namespace mervanto
