// Tests of delayed work on a queue.
#include "platform/runtime/async_after.h"

#include <chrono>
#include <future>

#include <gtest/gtest.h>

namespace mervanto {
namespace {

TEST(AsyncAfterTest, RunsOnTheQueueNoEarlierThanTheDelay) {
  SerialQueue queue("com.mervanto.test.after");
  std::promise<bool> ranOnQueue;
  auto start = std::chrono::steady_clock::now();
  asyncAfter(queue, 0.02, [&] { ranOnQueue.set_value(queue.isCurrent()); });
  auto result = ranOnQueue.get_future();
  ASSERT_EQ(result.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_TRUE(result.get());
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
}

TEST(AsyncAfterTest, WorkPendingWhenTheQueueGoesIsDroppedAndReleased) {
  auto token = std::make_shared<int>(1);
  std::weak_ptr<int> watch = token;
  {
    SerialQueue queue("com.mervanto.test.after.drop");
    asyncAfter(queue, 60, [token = std::move(token)] { ADD_FAILURE() << "ran after the queue"; });
  }
  EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace mervanto
