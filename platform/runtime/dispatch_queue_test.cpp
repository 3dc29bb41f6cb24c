// Tests of the serial queues: order, sync on and off the queue, ownership, teardown.
#include "platform/runtime/dispatch_queue.h"

#include <pthread.h>

#include <functional>
#include <future>
#include <memory>
#include <numeric>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/runtime/test_recorder.h"

namespace mervanto {
namespace {

// A running queue of one kind, stopped and joined when the test ends.
class RunningQueue {
 public:
  virtual ~RunningQueue() = default;
  virtual DispatchQueue& queue() = 0;
};

class RunningSerialQueue : public RunningQueue {
 public:
  DispatchQueue& queue() override { return queue_; }

 private:
  SerialQueue queue_{"com.mervanto.test.serial"};
};

// The main queue, run by a thread of the test as a program's main thread would.
class RunningMainQueue : public RunningQueue {
 public:
  ~RunningMainQueue() override {
    queue_.stop();
    runner_.join();
  }
  DispatchQueue& queue() override { return queue_; }

 private:
  MainQueue queue_;
  std::thread runner_{[this] { queue_.run(); }};
};

struct QueueKind {
  const char* name;
  std::function<std::unique_ptr<RunningQueue>()> make;
};

void PrintTo(const QueueKind& c, std::ostream* out) {
  *out << c.name;
}

class DispatchQueueTest : public ::testing::TestWithParam<QueueKind> {
 protected:
  DispatchQueueTest() : running_(GetParam().make()), queue_(running_->queue()) {}

  // Copies queue-owned state on the queue, after all work submitted before.
  template <typename T>
  T readOnQueue(const T& owned) {
    T copy;
    queue_.sync([&] { copy = owned; });
    return copy;
  }

  std::unique_ptr<RunningQueue> running_;
  DispatchQueue& queue_;
};

TEST_P(DispatchQueueTest, AsyncRunsWorkInSubmissionOrder) {
  std::vector<int> seen;  // owned by the queue
  for (int i = 0; i < 1000; ++i)
    queue_.async([&seen, i] { seen.push_back(i); });

  std::vector<int> expected(1000);
  std::iota(expected.begin(), expected.end(), 0);
  EXPECT_EQ(readOnQueue(seen), expected);
}

TEST_P(DispatchQueueTest, AsyncFromSeveralThreadsKeepsEachThreadsOrder) {
  constexpr int kThreads = 4;
  constexpr int kItems = 300;
  std::vector<std::vector<int>> seen(kThreads);  // owned by the queue
  std::vector<std::thread> submitters;
  for (int t = 0; t < kThreads; ++t) {
    submitters.emplace_back([&, t] {
      for (int i = 0; i < kItems; ++i)
        queue_.async([&seen, t, i] { seen[t].push_back(i); });
    });
  }
  for (auto& submitter : submitters)
    submitter.join();

  std::vector<int> expected(kItems);
  std::iota(expected.begin(), expected.end(), 0);
  auto result = readOnQueue(seen);
  for (int t = 0; t < kThreads; ++t)
    EXPECT_EQ(result[t], expected) << "thread " << t;
}

TEST_P(DispatchQueueTest, SyncFromAnotherThreadRunsOnTheQueueThreadAndWaits) {
  std::promise<std::thread::id> asyncThread;
  queue_.async([&] { asyncThread.set_value(std::this_thread::get_id()); });
  auto queueThread = asyncThread.get_future();
  ASSERT_EQ(queueThread.wait_for(kTestTimeout), std::future_status::ready);

  int value = 0;
  std::thread::id syncThread;
  bool onQueue = false;
  queue_.sync([&] {
    syncThread = std::this_thread::get_id();
    onQueue = queue_.isCurrent();
    value = 42;
  });

  EXPECT_EQ(value, 42);  // done before sync returned
  EXPECT_TRUE(onQueue);
  EXPECT_EQ(syncThread, queueThread.get());
  EXPECT_NE(syncThread, std::this_thread::get_id());
}

TEST_P(DispatchQueueTest, SyncOnTheQueueRunsInlineBeforeQueuedWork) {
  std::vector<int> order;  // owned by the queue
  std::promise<void> done;
  queue_.async([&] {
    order.push_back(1);
    queue_.async([&] { order.push_back(3); });
    queue_.sync([&] { order.push_back(2); });  // would deadlock if it waited for the queue
    done.set_value();
  });

  ASSERT_EQ(done.get_future().wait_for(kTestTimeout), std::future_status::ready);
  EXPECT_EQ(readOnQueue(order), (std::vector<int>{1, 2, 3}));
}

TEST_P(DispatchQueueTest, IsCurrentOnlyOnTheQueue) {
  SerialQueue other("com.mervanto.test.other");
  bool fromOther = true;
  other.sync([&] { fromOther = queue_.isCurrent(); });
  bool otherFromQueue = true;
  bool fromQueue = false;
  queue_.sync([&] {
    fromQueue = queue_.isCurrent();
    otherFromQueue = other.isCurrent();
  });

  EXPECT_FALSE(queue_.isCurrent()) << "on the test thread";
  EXPECT_FALSE(fromOther) << "on another queue";
  EXPECT_TRUE(fromQueue) << "on the queue";
  EXPECT_FALSE(otherFromQueue) << "another queue asked on this one";
}

TEST_P(DispatchQueueTest, SyncHandsAnExceptionToItsCallerAndTheQueueGoesOn) {
  EXPECT_THROW(queue_.sync([] { throw std::runtime_error("failed"); }), std::runtime_error);

  bool ran = false;
  queue_.sync([&] { ran = true; });
  EXPECT_TRUE(ran);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, DispatchQueueTest,
    ::testing::Values(QueueKind{"Serial", [] { return std::make_unique<RunningSerialQueue>(); }},
                      QueueKind{"Main", [] { return std::make_unique<RunningMainQueue>(); }}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(MainQueueTest, RunsWorkOnTheCallingThreadUntilStopped) {
  MainQueue main;
  std::vector<int> order;  // owned by the queue
  bool currentInside = false;
  std::thread::id ranOn;
  main.async([&] {
    order.push_back(1);
    ranOn = std::this_thread::get_id();
    currentInside = main.isCurrent();
  });
  std::thread other([&] {
    main.sync([&] { order.push_back(2); });
    main.async([&] { main.stop(); });
    main.async([&] { order.push_back(3); });
  });
  EXPECT_FALSE(main.isCurrent()) << "before run()";

  main.run();
  other.join();

  EXPECT_EQ(order, (std::vector<int>{1, 2})) << "work after stop() must not run";
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  EXPECT_TRUE(currentInside);
  EXPECT_FALSE(main.isCurrent()) << "after run() returned";
}

struct ThreadNameCase {
  const char* label;
  const char* name;
};

void PrintTo(const ThreadNameCase& c, std::ostream* out) {
  *out << c.label;
}

class SerialQueueThreadNameTest : public ::testing::TestWithParam<ThreadNameCase> {};

TEST_P(SerialQueueThreadNameTest, NamesItsThreadAfterTheEndOfItsLabel) {
  SerialQueue queue(GetParam().label);
  char name[16] = {};
  int result = -1;
  queue.sync([&] { result = ::pthread_getname_np(::pthread_self(), name, sizeof name); });

  ASSERT_EQ(result, 0);
  EXPECT_STREQ(name, GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(
    Labels, SerialQueueThreadNameTest,
    ::testing::Values(ThreadNameCase{"worker", "worker"},
                      ThreadNameCase{"com.mervanto.lens.state", "lens.state"},
                      ThreadNameCase{"com.mervanto.parleyscope.control", "control"},
                      ThreadNameCase{"com.mervanto.averyverylongpart", "averyverylongpa"},
                      ThreadNameCase{"averyveryverylongname.", "averyveryverylo"}));

TEST(SerialQueueTest, DestructionWaitsForWorkUnderWayAndReleasesQueuedWork) {
  auto queue = std::make_unique<SerialQueue>("com.mervanto.test.teardown");
  std::promise<void> started;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  bool finished = false;
  queue->async([&, released] {
    started.set_value();
    released.wait();
    finished = true;
  });
  auto token = std::make_shared<int>(0);
  std::weak_ptr<int> queuedWork = token;
  queue->async([token = std::move(token)] {});
  ASSERT_EQ(started.get_future().wait_for(kTestTimeout), std::future_status::ready);

  auto destroyed = std::async(std::launch::async, [&] { queue.reset(); });
  release.set_value();

  ASSERT_EQ(destroyed.wait_for(kTestTimeout), std::future_status::ready);
  EXPECT_TRUE(finished) << "the work under way runs to its end";
  EXPECT_TRUE(queuedWork.expired()) << "queued work is run or dropped, never kept";
}

}  // namespace
}  // namespace mervanto
