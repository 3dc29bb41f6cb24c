// Tests of the repeating timer: first tick, fixed rate, dropped ticks, cancellation.
#include "platform/runtime/repeating_timer.h"

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/runtime/dispatch_queue.h"
#include "platform/runtime/test_recorder.h"

namespace mervanto {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Stands for a handler that works for `duration`; not a synchronisation.
void workFor(Clock::duration duration) {
  auto end = Clock::now() + duration;
  while (Clock::now() < end)
    std::this_thread::sleep_until(end);
}

struct Tick {
  Clock::time_point at;
  bool onQueue;
};

// Handlers touch only the fixture, whose timers are destroyed on the queue right after
// the test body, before anything a handler uses goes away.
class RepeatingTimerTest : public ::testing::Test {
 protected:
  void TearDown() override {
    queue_.sync([&] { timers_.clear(); });
  }

  // Starts a timer on the test's queue; it lives until the test ends or until it is
  // reset on the queue.
  std::unique_ptr<RepeatingTimer>& start(Clock::duration period, std::function<void()> handler) {
    double seconds = std::chrono::duration<double>(period).count();
    timers_.push_back(std::make_unique<RepeatingTimer>(queue_, seconds, std::move(handler)));
    return timers_.back();
  }

  // Starts a timer that records its ticks and then works for `work(tick number)`.
  void startRecording(Clock::duration period, std::function<Clock::duration(int)> work) {
    start(period, [this, work = std::move(work)] {
      ticks_.add({Clock::now(), queue_.isCurrent()});
      workFor(work(++tickCount_));
    });
  }

  SerialQueue queue_{"com.mervanto.test.timer"};
  TestRecorder<Tick> ticks_;
  int tickCount_ = 0;                                   // owned by the queue
  std::deque<std::unique_ptr<RepeatingTimer>> timers_;  // touched on the queue once started
};

TEST_F(RepeatingTimerTest, FirstTickComesOnePeriodAfterConstructionOnTheQueue) {
  constexpr milliseconds kPeriod{100};
  auto before = Clock::now();
  startRecording(kPeriod, [](int) { return Clock::duration::zero(); });

  ASSERT_TRUE(ticks_.waitFor(1));
  Tick first = ticks_.events()[0];
  EXPECT_GE(first.at - before, kPeriod);
  EXPECT_TRUE(first.onQueue);
}

TEST_F(RepeatingTimerTest, KeepsAFixedRateWhenTheHandlerTakesHalfAPeriod) {
  static constexpr milliseconds kPeriod{60};
  auto before = Clock::now();
  startRecording(kPeriod, [](int) { return kPeriod / 2; });

  ASSERT_TRUE(ticks_.waitFor(10));
  auto tenth = ticks_.events()[9].at - before;
  EXPECT_GE(tenth, 10 * kPeriod);
  // Scheduling each tick a period after the previous handler ended would need 14.5
  // periods; the bound leaves room for two late ticks on a loaded machine.
  EXPECT_LT(tenth, 12.5 * kPeriod);
}

TEST_F(RepeatingTimerTest, DropsTicksThatFallDueWhileTheHandlerRuns) {
  static constexpr milliseconds kPeriod{40};
  auto before = Clock::now();
  // Ticks 2 to 6 fall due while the first handler works.
  startRecording(kPeriod, [](int tick) {
    return tick == 1 ? Clock::duration(kPeriod * 11 / 2) : Clock::duration::zero();
  });

  ASSERT_TRUE(ticks_.waitFor(4));
  auto ticks = ticks_.events();
  // The first handler ends after 6.5 periods; the next tick is the one due at 7.
  EXPECT_GE(ticks[1].at - before, 7 * kPeriod);
  int beforeEight = 0;
  for (const auto& tick : ticks)
    beforeEight += tick.at - before < 8 * kPeriod;
  // Queued ticks would all have run at 6.5 periods.
  EXPECT_LE(beforeEight, 2);
}

TEST_F(RepeatingTimerTest, DropsTicksThatFellDueWhileTheQueueWasBusy) {
  static constexpr milliseconds kPeriod{40};
  auto before = Clock::now();
  queue_.sync([&] {
    startRecording(kPeriod, [](int) { return Clock::duration::zero(); });
    // Ticks 1 and 2 both fall due while other work holds the queue.
    workFor(kPeriod * 5 / 2);
  });

  ASSERT_TRUE(ticks_.waitFor(2));
  auto ticks = ticks_.events();
  EXPECT_GE(ticks[0].at - before, kPeriod * 5 / 2);
  // Tick 2 is past when tick 1 has run, so the next one is tick 3.
  EXPECT_GE(ticks[1].at - before, 3 * kPeriod);
}

struct CancelCase {
  const char* name;
  bool byItsOwnHandler;  // otherwise by another timer's tick while its own is already due
  int expectedTicks;
};

void PrintTo(const CancelCase& c, std::ostream* out) {
  *out << c.name;
}

class RepeatingTimerCancelTest : public RepeatingTimerTest,
                                 public ::testing::WithParamInterface<CancelCase> {
 protected:
  int cancelledTicks_ = 0;                                // owned by the queue
  std::unique_ptr<RepeatingTimer>* cancelled_ = nullptr;  // owned by the queue
};

TEST_P(RepeatingTimerCancelTest, DestroyedOnItsQueueItNeverTicksAgain) {
  constexpr milliseconds kPeriod{30};
  const bool byItsOwnHandler = GetParam().byItsOwnHandler;
  queue_.sync([&] {
    // The witness is started first, so that when both are due its tick runs first.
    startRecording(kPeriod, [this, byItsOwnHandler](int tick) {
      if (tick == 1 && !byItsOwnHandler) cancelled_->reset();
      return Clock::duration::zero();
    });
    cancelled_ = &start(kPeriod, [this, byItsOwnHandler] {
      ++cancelledTicks_;
      if (byItsOwnHandler) cancelled_->reset();
    });
    // Holding the queue until both first ticks are due makes them pending together.
    if (!byItsOwnHandler) workFor(kPeriod * 3 / 2);
  });

  ASSERT_TRUE(ticks_.waitFor(4));
  int ticks = -1;
  queue_.sync([&] { ticks = cancelledTicks_; });
  EXPECT_EQ(ticks, GetParam().expectedTicks);
}

INSTANTIATE_TEST_SUITE_P(Cases, RepeatingTimerCancelTest,
                         ::testing::Values(CancelCase{"ByItsOwnHandler", true, 1},
                                           CancelCase{"WhileItsTickIsDue", false, 0}),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace mervanto
