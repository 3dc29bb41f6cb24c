// Tests of the worker pool: every task runs once per batch, in order on one worker,
// at the same time on several, the caller among them, helpers only after a grace
// period, and a task's exception reaches the caller.
#include "platform/runtime/worker_pool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/runtime/test_recorder.h"

namespace mervanto {
namespace {

TEST(WorkerPool, RunsEveryTaskOnceAndReturnsWhenAllHaveEnded) {
  for (size_t workers : {1u, 2u, 3u}) {
    WorkerPool pool(workers);
    EXPECT_EQ(pool.size(), workers);
    // Batches of several sizes on the same workers, an empty one included.
    for (size_t count : {7u, 0u, 1u, 7u}) {
      std::vector<int> runs(count, 0);
      std::vector<std::function<void()>> tasks;
      for (size_t i = 0; i < count; ++i)
        tasks.push_back([&runs, i] { ++runs[i]; });
      pool.runAll(tasks);
      EXPECT_EQ(runs, std::vector<int>(count, 1)) << workers << " workers, " << count << " tasks";
    }
  }
}

TEST(WorkerPool, ZeroWorkersMeansOne) {
  WorkerPool pool(0);
  EXPECT_EQ(pool.size(), 1u);
  bool ran = false;
  pool.runAll({[&ran] { ran = true; }});
  EXPECT_TRUE(ran);
}

TEST(WorkerPool, OneWorkerRunsTasksOneAfterAnotherInOrder) {
  WorkerPool pool(1);
  TestRecorder<std::string> events;
  std::vector<std::function<void()>> tasks;
  for (int i = 0; i < 5; ++i) {
    tasks.push_back([&events, i] {
      events.add("start " + std::to_string(i));
      events.add("end " + std::to_string(i));
    });
  }
  pool.runAll(tasks);
  std::vector<std::string> expected;
  for (int i = 0; i < 5; ++i) {
    expected.push_back("start " + std::to_string(i));
    expected.push_back("end " + std::to_string(i));
  }
  EXPECT_EQ(events.events(), expected);
}

TEST(WorkerPool, TheCallingThreadIsOneOfTheWorkers) {
  // A batch of one task is never handed to another thread, nor is any task of a pool
  // of one worker; a larger batch runs on the caller and the pool's threads alike.
  const std::thread::id caller = std::this_thread::get_id();
  WorkerPool single(1);
  std::vector<std::thread::id> ranOn(4);
  std::vector<std::function<void()>> tasks;
  for (size_t i = 0; i < ranOn.size(); ++i)
    tasks.push_back([&ranOn, i] { ranOn[i] = std::this_thread::get_id(); });
  single.runAll(tasks);
  EXPECT_EQ(ranOn, std::vector<std::thread::id>(ranOn.size(), caller));

  WorkerPool three(3);
  std::thread::id alone;
  three.runAll({[&alone] { alone = std::this_thread::get_id(); }});
  EXPECT_EQ(alone, caller);

  // Each task waits for all three to start, so each runs on a worker of its own.
  TestRecorder<std::thread::id> started;
  std::vector<std::function<void()>> together(3, [&started] {
    started.add(std::this_thread::get_id());
    started.waitFor(3);
  });
  three.runAll(together);
  std::vector<std::thread::id> threads = started.events();
  std::sort(threads.begin(), threads.end());
  EXPECT_EQ(std::unique(threads.begin(), threads.end()), threads.end());
  EXPECT_NE(std::find(threads.begin(), threads.end(), caller), threads.end());
}

TEST(WorkerPool, HelpersJoinOnlyABatchThatOutlastsTheGracePeriod) {
  const std::thread::id caller = std::this_thread::get_id();
  {
    // Ended long before the grace period: on the caller alone, in order.
    WorkerPool pool(3, std::chrono::hours(1));
    TestRecorder<int> order;
    std::vector<std::thread::id> ranOn(6);
    std::vector<std::function<void()>> tasks;
    for (int i = 0; i < 6; ++i) {
      tasks.push_back([&, i] {
        order.add(i);
        ranOn[static_cast<size_t>(i)] = std::this_thread::get_id();
      });
    }
    pool.runAll(tasks);
    EXPECT_EQ(order.events(), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(ranOn, std::vector<std::thread::id>(6, caller));
  }
  {
    // The first task waits for the second to start: only a helper joining after the
    // grace period lets it end.
    WorkerPool pool(2, std::chrono::milliseconds(1));
    TestRecorder<int> started;
    bool sawSecond = false;
    std::thread::id secondOn;
    pool.runAll({[&] {
                   started.add(0);
                   sawSecond = started.waitFor(2);
                 },
                 [&] {
                   secondOn = std::this_thread::get_id();
                   started.add(1);
                 }});
    EXPECT_TRUE(sawSecond);
    EXPECT_NE(secondOn, caller);
  }
}

TEST(WorkerPool, SeveralWorkersRunTasksAtTheSameTime) {
  // Each task waits until every task has started: only workers that run together
  // get there; one after another, the first task would wait in vain.
  WorkerPool pool(3);
  TestRecorder<int> started;
  std::vector<int> sawAll(3, 0);
  std::vector<std::function<void()>> tasks;
  for (int i = 0; i < 3; ++i) {
    tasks.push_back([&, i] {
      started.add(i);
      sawAll[static_cast<size_t>(i)] = started.waitFor(3);
    });
  }
  pool.runAll(tasks);
  EXPECT_EQ(sawAll, std::vector<int>(3, 1));
}

TEST(WorkerPool, NoMoreTasksRunAtOnceThanThereAreWorkers) {
  WorkerPool pool(2);
  std::atomic<int> running{0};
  std::atomic<int> most{0};
  std::atomic<int> ran{0};
  std::vector<std::function<void()>> tasks(8, [&] {
    ++ran;
    int now = ++running;
    int seen = most.load();
    while (now > seen && !most.compare_exchange_weak(seen, now)) {
    }
    std::this_thread::yield();
    --running;
  });
  pool.runAll(tasks);
  EXPECT_EQ(ran.load(), 8);
  EXPECT_LE(most.load(), 2);
}

TEST(WorkerPool, TheFirstFailingTasksExceptionReachesTheCallerAfterEveryTask) {
  for (size_t workers : {1u, 3u}) {
    WorkerPool pool(workers);
    std::atomic<int> finished{0};
    std::vector<std::function<void()>> tasks = {
        [&] { ++finished; },
        [] { throw std::runtime_error("first"); },
        [] { throw std::runtime_error("second"); },
        [&] { ++finished; },
    };
    try {
      pool.runAll(tasks);
      ADD_FAILURE() << "no exception with " << workers << " workers";
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), "first") << workers << " workers";
    }
    EXPECT_EQ(finished.load(), 2) << workers << " workers";
    // The workers survive a failed batch.
    bool ran = false;
    pool.runAll({[&ran] { ran = true; }});
    EXPECT_TRUE(ran) << workers << " workers";
  }
}

}  // namespace
}  // namespace mervanto
