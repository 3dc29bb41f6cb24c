// Tests of queue disposal from the queue's own work.
#include "platform/runtime/queue_disposal.h"

#include <chrono>
#include <future>
#include <memory>

#include <gtest/gtest.h>

namespace mervanto {
namespace {

TEST(QueueDisposalTest, AQueueLetGoByItsOwnWorkEndsWithoutJoiningItself) {
  auto queue = std::make_unique<SerialQueue>("test.dispose");
  SerialQueue* raw = queue.get();
  auto disposed = std::make_shared<std::promise<void>>();
  auto done = disposed->get_future();
  // Joining its own thread would end the process here.
  raw->async([&queue, disposed] {
    disposeQueue(std::move(queue));
    disposed->set_value();
  });
  EXPECT_EQ(done.wait_for(std::chrono::seconds(5)), std::future_status::ready);
}

}  // namespace
}  // namespace mervanto
