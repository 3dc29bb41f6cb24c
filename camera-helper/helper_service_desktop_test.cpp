// The camera service wired to the simulated desktop's services, in this process:
// a camera plugged into cameras.json is published through the hot-plug
// observation, the extension's consumer notification starts a feeder, and closing
// standard input removes the heartbeat and exits 0.
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "camera-helper/helper_service.h"
#include "platform/clock.h"
#include "platform/proc_processes.h"
#include "platform/simdesk/camera_file.h"
#include "platform/simdesk/sim_capture_devices.h"
#include "platform/simdesk/sim_desktop.h"
#include "platform/simdesk/sim_media_devices.h"
#include "platform/simdesk/sim_notify_center.h"
#include "platform/simdesk/sim_processes.h"
#include "platform/simdesk/sim_shared_defaults.h"
#include "test-support/capturing_log.h"
#include "test-support/fake_camera_feeder.h"
#include "test-support/manual_timers.h"
#include "test-support/test_directory.h"

namespace mervanto {
namespace {

using namespace std::chrono_literals;

// Polls `condition` for at most five seconds.
template <typename Condition>
bool eventually(Condition condition) {
  // The deadline uses the steady clock, so a change of the wall time cannot shorten or stretch the
  // wait; the condition is tried again after a 10 ms sleep.
  for (auto deadline = std::chrono::steady_clock::now() + 5s;
       std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(10ms)) {
    if (condition()) return true;
  }
  // One last try after the deadline: a condition that came true during the final sleep still
  // counts.
  return condition();
}

// The name is derived from the uid, "usb-2" giving "Cam usb-2"; the record built by hand further
// down repeats both values, so change them together.
simdesk::SimCamera camera(const std::string& uid) {
  simdesk::SimCamera c;
  c.uid = uid;
  c.name = "Cam " + uid;
  return c;
}

TEST(HelperServiceDesktopTest, HotplugConsumersAndEndOfInputOnTheSimulatedDesktop) {
  TestDirectory dir;
  ASSERT_TRUE(simdesk::saveCameras(dir.path(), {0, {camera("usb-1")}}));
  SystemClock clock;
  simdesk::SimMediaDevices media(dir.path());
  simdesk::SimCaptureDevices capture(dir.path());
  simdesk::SimSharedDefaultsSuites suites(dir.path());
  simdesk::SimNotifyCenter notify(dir.path());
  simdesk::SimDesktop desktop(dir.path(), clock);
  ProcProcesses realProcesses;
  simdesk::SimProcesses processes(dir.path(), realProcesses);
  CapturingLog log;
  CameraExtensionShared shared{std::string("com.mervanto.desktop.camera")};
  FakeCameraFeeders feeders;
  // Timers tick only by hand: whatever happens without a tick came from hot-plug or
  // the consumer notification.
  ManualTimers timers;
  // Guards lines and exits, which the service's callbacks fill from its own threads while the test
  // thread polls.
  std::mutex mutex;
  std::vector<std::string> lines;
  std::vector<int> exits;
  // The read end goes to the service as its standard input; the test keeps the write end, and
  // closing that is what makes the end of input.
  int input[2];
  ASSERT_EQ(::pipe(input), 0);
  // A handle of the test's own on the app group's suite, through which it sees what the service
  // stores and plays the extension's part.
  auto defaults = suites.open(std::string(CameraExtensionShared::appGroupId));
  ASSERT_NE(defaults, nullptr);
  {
    HelperService service(HelperServiceDependencies{media, capture, suites, notify, desktop,
                                                    processes, clock, log, shared,
                                                    feeders.factory(), timers.factory(), input[0],
                                                    [&](std::string_view line) {
                                                      std::lock_guard lock(mutex);
                                                      lines.emplace_back(line);
                                                      return true;
                                                    },
                                                    [&](int status) {
                                                      std::lock_guard lock(mutex);
                                                      exits.push_back(status);
                                                    },
                                                    false});
    service.start();
    // Checked without waiting: the first camera list is published on this thread, before start()
    // returns.
    EXPECT_EQ(log.count("info: [MervantoLens] published 1 camera(s)"), 1);
    timers.tick();
    EXPECT_TRUE(defaults->object(shared.helperHeartbeatDefaultsKey()));

    // Inside the service's life only non-fatal checks: its input must be closed.
    EXPECT_TRUE(simdesk::saveCameras(dir.path(), {0, {camera("usb-1"), camera("usb-2")}}));
    // The changed file is noticed on another thread, so this has to wait for the log line where
    // the first publication did not.
    EXPECT_TRUE(log.waitFor("info: [MervantoLens] published 2 camera(s)"));
    EXPECT_TRUE(eventually([&] { return feeders.of("usb-2") != nullptr; }));

    // Same id and name as the published record, so that deviceUID() yields the key under which the
    // service looks for the reader count.
    WatermarkCameraRecord read{"usb-2", "Cam usb-2"};
    // The count must be stored before the notification is posted. The other way round, the service
    // could wake, read no reader and go back to sleep, and with no timer tick to follow the feeder
    // would not start.
    defaults->set(shared.consumerCountDefaultsKey(read.deviceUID(shared)), int64_t{1});
    // A second notification centre on the same directory stands for the extension's process, so
    // the post has to travel through the simulated desktop and not through the object the service
    // observes.
    simdesk::SimNotifyCenter extensionSide(dir.path());
    extensionSide.post(shared.consumersChangedNotification());
    EXPECT_TRUE(eventually([&] {
      auto feeder = feeders.of("usb-2");
      return feeder && feeder->starts() == 1;
    }));

    ::close(input[1]);
    // The reader thread sees the closed pipe at some later moment, so the exit is polled for,
    // under the lock its callback takes.
    EXPECT_TRUE(eventually([&] {
      std::lock_guard lock(mutex);
      return !exits.empty();
    }));
    // The exit callback returns here, unlike a real exit, so the work already submitted is run to
    // its end before the service is destroyed.
    service.drain();
  }
  ::close(input[0]);
  // No lock is needed from here on: the service is gone, and with it the threads that ran the
  // callbacks.
  EXPECT_EQ(exits, std::vector<int>{0});
  EXPECT_FALSE(defaults->object(shared.helperHeartbeatDefaultsKey()));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "{\"event\":\"ready\"}\n");
}

}  // namespace
}  // namespace mervanto
