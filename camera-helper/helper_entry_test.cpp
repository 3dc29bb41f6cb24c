// The choice of mode and the wait on the main queue.
#include "camera-helper/helper_entry.h"

#include <thread>

#include <gtest/gtest.h>

#include "camera-helper/main_run_loop.h"
#include "platform/runtime/async_after.h"

namespace mervanto {
namespace {

// Covers the choice of mode with a table of argument lists, and the wait on the main queue with
// completions that come early, from the queue itself, from another thread or not at all. In the
// wait tests the fallback differs from the expected answer, except where the fallback itself is
// expected.
TEST(ChooseMode, TheFirstOptionOfTheTableDecidesWhereverItStands) {
  struct Case {
    std::vector<std::string> arguments;
    HelperMode mode;
  };
  // Options match as whole strings, so "--camera-status=1" is unrecognised, while unknown words
  // beside a known option do no harm.
  for (const auto& c : std::vector<Case>{
           {{}, HelperMode::service},
           {{"--extension-status"}, HelperMode::extensionStatus},
           {{"--install-extension"}, HelperMode::installExtension},
           {{"--update-extension"}, HelperMode::updateExtension},
           {{"--camera-status"}, HelperMode::cameraStatus},
           {{"--request-camera"}, HelperMode::requestCamera},
           {{"--update-extension", "--install-extension"}, HelperMode::installExtension},
           {{"--request-camera", "x", "--extension-status"}, HelperMode::extensionStatus},
           {{"junk", "--camera-status"}, HelperMode::cameraStatus},
           {{"--camera-status=1"}, HelperMode::unrecognised},
           {{"--bogus"}, HelperMode::unrecognised},
           {{""}, HelperMode::unrecognised},
       }) {
    EXPECT_EQ(chooseMode(c.arguments), c.mode) << testing::PrintToString(c.arguments);
  }
}

TEST(RunOnMainRunLoop, ACompletionBeforeTheWaitIsNotLost) {
  MainQueue main;
  // The completion is called inside the start function, before the waiting begins. Getting 4 and
  // not the fallback 1 shows that the answer was kept.
  int32_t result = runOnMainRunLoop<int32_t>(
      main, 1, [](std::function<void(int32_t)> completion) { completion(4); });
  EXPECT_EQ(result, 4);
}

TEST(RunOnMainRunLoop, ACompletionOnTheMainQueueArrivesWhileItWaits) {
  MainQueue main;
  bool result = runOnMainRunLoop<bool>(main, false, [&main](std::function<void(bool)> completion) {
    // The delayed block needs the main queue to run, so the test passes only if the wait keeps
    // serving that queue.
    asyncAfter(main, 0.05, [&main, completion] {
      EXPECT_TRUE(main.isCurrent());
      completion(true);
    });
  });
  EXPECT_TRUE(result);
}

TEST(RunOnMainRunLoop, ACompletionFromAnotherThreadArrives) {
  MainQueue main;
  std::thread other;
  int32_t result =
      runOnMainRunLoop<int32_t>(main, 1, [&other](std::function<void(int32_t)> completion) {
        // The completion is copied into the thread, which may outlast the start function.
        other = std::thread([completion] { completion(2); });
      });
  // A std::thread that is still joinable when destroyed ends the program.
  other.join();
  EXPECT_EQ(result, 2);
}

TEST(RunOnMainRunLoop, TheFallbackWhenTheMainQueueStopsWithoutAnAnswer) {
  MainQueue main;
  // The completion is dropped and the queue is stopped from within, so the wait ends with no
  // answer and has to return 1.
  int32_t result = runOnMainRunLoop<int32_t>(
      main, 1, [&main](std::function<void(int32_t)>) { main.async([&main] { main.stop(); }); });
  EXPECT_EQ(result, 1);
}

}  // namespace
}  // namespace mervanto
