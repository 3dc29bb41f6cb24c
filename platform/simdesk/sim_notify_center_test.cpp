// Tests of the desktop's notifications: delivery within a process and across
// processes, only to observers of the name, and none after an observation ends.
#include "platform/simdesk/sim_notify_center.h"

#include <atomic>

#include <gtest/gtest.h>

#include "platform/runtime/dispatch_queue.h"
#include "test-support/process_harness.h"
#include "test-support/test_directory.h"

namespace mervanto::simdesk {
namespace {

constexpr char kName[] = "com.mervanto.desktop.camera.camerasChanged";

class NotifyCenterTest : public ::testing::Test {
 protected:
  TestDirectory dir_;
  SimNotifyCenter center_{dir_.path()};
  SerialQueue queue_{"com.mervanto.desktop.test.notify"};
};

TEST_F(NotifyCenterTest, AnObserverRunsOnItsQueueOnlyForItsName) {
  std::atomic<int> deliveries{0};
  std::atomic<bool> onQueue{true};
  auto observation = center_.observe(kName, queue_, [&] {
    if (!queue_.isCurrent()) onQueue = false;
    ++deliveries;
  });
  ASSERT_TRUE(observation);
  ASSERT_TRUE(center_.post("com.mervanto.desktop.camera.consumersChanged"));
  ASSERT_TRUE(center_.post(kName));
  EXPECT_TRUE(waitUntil([&] { return deliveries >= 1; }, 5));
  queue_.sync([] {});
  // The other name's post was never delivered; each post to ours is (coalesced at most).
  int afterFirst = deliveries;
  EXPECT_EQ(afterFirst, 1);
  ASSERT_TRUE(center_.post(kName));
  EXPECT_TRUE(waitUntil([&] { return deliveries >= 2; }, 5));
  EXPECT_TRUE(onQueue);
}

TEST_F(NotifyCenterTest, NamesOfAnyBytesAreKeptApart) {
  EXPECT_NE(center_.notificationFile("a/b"), center_.notificationFile("a%2Fb"));
  EXPECT_EQ(center_.notificationFile("a/b"), dir_.file("notifications/a%2Fb"));
  EXPECT_EQ(center_.notificationFile(".."), dir_.file("notifications/%2E."));
  EXPECT_EQ(center_.notificationFile(std::string(256, 'x')), "");
  EXPECT_FALSE(center_.post(std::string(256, 'x')));
  EXPECT_EQ(center_.observe(std::string(256, 'x'), queue_, [] {}), nullptr);
}

TEST_F(NotifyCenterTest, AnEndedObservationIsNotToldAgain) {
  std::atomic<int> deliveries{0};
  auto observation = center_.observe(kName, queue_, [&] { ++deliveries; });
  ASSERT_TRUE(observation);
  // Ended on its own queue, as a program does it.
  queue_.sync([&] { observation.reset(); });
  ASSERT_TRUE(center_.post(kName));
  // A fresh observer proves the post went out; the ended one stays silent.
  std::atomic<int> fresh{0};
  auto second = center_.observe(kName, queue_, [&] { ++fresh; });
  ASSERT_TRUE(second);
  ASSERT_TRUE(center_.post(kName));
  EXPECT_TRUE(waitUntil([&] { return fresh >= 1; }, 5));
  queue_.sync([] {});
  EXPECT_EQ(deliveries, 0);
}

TEST_F(NotifyCenterTest, PostsCrossProcessesBothWays) {
  ChildProcess observer(SERVICES_PEER_PATH, {"observe", dir_.path(), kName});
  ASSERT_EQ(observer.readLine(10), "ready");
  ASSERT_TRUE(center_.post(kName));
  EXPECT_EQ(observer.readLine(10), "notified");
  observer.closeInput();
  EXPECT_EQ(observer.waitExit(10), 0);

  std::atomic<int> deliveries{0};
  auto observation = center_.observe(kName, queue_, [&] { ++deliveries; });
  ASSERT_TRUE(observation);
  ChildProcess poster(SERVICES_PEER_PATH, {"post", dir_.path(), kName});
  EXPECT_EQ(poster.waitExit(10), 0);
  EXPECT_TRUE(waitUntil([&] { return deliveries >= 1; }, 5));
}

}  // namespace
}  // namespace mervanto::simdesk
