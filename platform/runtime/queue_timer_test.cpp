// Tests of the runtime timers behind the timer factory.
#include "platform/runtime/queue_timer.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

namespace mervanto {
namespace {

class TickCounter {
 public:
  void tick() {
    {
      std::lock_guard lock(mutex_);
      ++ticks_;
    }
    changed_.notify_all();
  }
  bool waitFor(int ticks) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(5), [&] { return ticks_ >= ticks; });
  }
  int ticks() {
    std::lock_guard lock(mutex_);
    return ticks_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int ticks_ = 0;
};

TEST(DispatchTimersTest, TheFirstTickComesAtOnceOnTheQueue) {
  SerialQueue queue("test.timer");
  TickCounter counter;
  std::atomic<bool> onQueue = false;
  // A period far beyond the wait: only the immediate tick can arrive.
  auto timer = dispatchTimers()(queue, 3600, [&] {
    onQueue = queue.isCurrent();
    counter.tick();
  });
  ASSERT_TRUE(counter.waitFor(1));
  EXPECT_TRUE(onQueue);
  queue.sync([&] { timer.reset(); });
}

TEST(DispatchTimersTest, RepeatsUntilDestroyed) {
  SerialQueue queue("test.timer");
  TickCounter counter;
  auto timer = dispatchTimers()(queue, 0.005, [&] { counter.tick(); });
  ASSERT_TRUE(counter.waitFor(3));
  queue.sync([&] { timer.reset(); });
  int ticks = counter.ticks();
  queue.sync([] {});
  EXPECT_EQ(counter.ticks(), ticks);
}

TEST(DispatchTimersTest, ATimerDestroyedBeforeItsFirstTickNeverTicks) {
  SerialQueue queue("test.timer");
  TickCounter counter;
  queue.sync([&] {
    // The immediate tick is queued behind this work, and the timer is gone by then.
    auto timer = dispatchTimers()(queue, 3600, [&] { counter.tick(); });
  });
  queue.sync([] {});
  EXPECT_EQ(counter.ticks(), 0);
}

}  // namespace
}  // namespace mervanto
