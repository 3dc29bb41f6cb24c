// Tests of the simulated camera hot-plug: plugging and unplugging cameras in
// cameras.json is announced once per camera, other files are not.
#include "platform/simdesk/camera_hotplug_watch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/simdesk/camera_file.h"
#include "platform/simdesk/sim_capture_devices.h"
#include "test-support/test_directory.h"

namespace mervanto::simdesk {
namespace {

using namespace std::chrono_literals;
using Change = std::pair<CaptureDeviceChange, std::string>;

// Collects hot-plug callbacks in a vector guarded by a mutex, so that tests can save a camera
// list, block until a number of changes has arrived and compare them in order. One test watches
// through SimCaptureDevices, the others call watchCameraHotplug directly. Where a test keeps a
// watch, it declares Changes first, so the watch is destroyed before the object its handler points
// to.
class Changes {
 public:
  CaptureDeviceChangeHandler handler() {
    return [this](CaptureDeviceChange change, const std::string& uid) {
      std::lock_guard lock(mutex_);
      seen_.emplace_back(change, uid);
      changed_.notify_all();
    };
  }
  // Waits up to five seconds and returns a copy of everything seen so far, which may be fewer than
  // `count` after a timeout, or more. Tests therefore assert the size before they index.
  std::vector<Change> waitFor(size_t count) {
    std::unique_lock lock(mutex_);
    // The predicate is checked before sleeping, so a change that arrived before the call is not
    // missed.
    changed_.wait_for(lock, 5s, [&] { return seen_.size() >= count; });
    return seen_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Change> seen_;
};

SimCamera camera(const std::string& uid, bool plugged = true) {
  SimCamera c;
  c.uid = uid;
  c.name = "Cam " + uid;
  c.plugged = plugged;
  return c;
}

TEST(CameraHotplugWatchTest, AnnouncesEachPluggedAndUnpluggedCamera) {
  TestDirectory dir;
  ASSERT_TRUE(saveCameras(dir.path(), CamerasDescription{0, {camera("a")}}));
  Changes changes;
  SimCaptureDevices devices(dir.path());
  auto watch = devices.observeDeviceChanges(changes.handler());
  ASSERT_NE(watch, nullptr);

  ASSERT_TRUE(saveCameras(dir.path(), CamerasDescription{0, {camera("a"), camera("b")}}));
  auto seen = changes.waitFor(1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], Change(CaptureDeviceChange::connected, "b"));

  ASSERT_TRUE(saveCameras(dir.path(), CamerasDescription{0, {camera("a", false), camera("b")}}));
  // The count is cumulative: the connect of b is still at index 0, so the disconnect of a is
  // awaited as the second entry.
  seen = changes.waitFor(2);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1], Change(CaptureDeviceChange::disconnected, "a"));
}

TEST(CameraHotplugWatchTest, OtherFilesAndUnchangedCamerasAnnounceNothing) {
  TestDirectory dir;
  ASSERT_TRUE(saveCameras(dir.path(), CamerasDescription{0, {camera("a")}}));
  Changes changes;
  auto watch = watchCameraHotplug(dir.path(), changes.handler());
  ASSERT_NE(watch, nullptr);
  ASSERT_TRUE(writeFileAtomically(dir.file("other.json"), "{}"));
  // Same plugged set, another name: no connect or disconnect.
  SimCamera renamed = camera("a");
  renamed.name = "Renamed";
  ASSERT_TRUE(saveCameras(dir.path(), CamerasDescription{0, {renamed}}));
  // A change that is announced marks the end of what the watch has handled so far.
  ASSERT_TRUE(saveCameras(dir.path(), CamerasDescription{0, {renamed, camera("c")}}));
  auto seen = changes.waitFor(1);
  ASSERT_EQ(seen.size(), 1u);
  // An announcement caused by other.json or by the rename would take index 0 in place of c and
  // fail here.
  EXPECT_EQ(seen[0], Change(CaptureDeviceChange::connected, "c"));
}

TEST(CameraHotplugWatchTest, MissingDirectoryCannotBeWatched) {
  Changes changes;
  EXPECT_EQ(watchCameraHotplug("/nonexistent/desktop", changes.handler()), nullptr);
}

}  // namespace
}  // namespace mervanto::simdesk
