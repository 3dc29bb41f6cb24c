// The inotify watch of cameras.json behind the simulated camera hot-plug.
#include "platform/simdesk/camera_hotplug_watch.h"

#include <sys/inotify.h>

#include <algorithm>
#include <string_view>
#include <vector>

#include "platform/simdesk/camera_file.h"
#include "platform/simdesk/inotify_watch.h"

namespace mervanto::simdesk {
namespace {

std::vector<std::string> pluggedCameras(const std::string& directory) {
  std::vector<std::string> uids;
  if (auto cameras = loadCameras(directory, nullptr)) {
    for (const SimCamera& camera : cameras->cameras)
      if (camera.plugged) uids.push_back(camera.uid);
  }
  return uids;
}

bool contains(const std::vector<std::string>& list, const std::string& uid) {
  return std::find(list.begin(), list.end(), uid) != list.end();
}

class HotplugWatch : public CaptureDeviceObservation {
 public:
  HotplugWatch(std::string directory, CaptureDeviceChangeHandler handler)
      : directory_(std::move(directory)),
        handler_(std::move(handler)),
        plugged_(pluggedCameras(directory_)) {}

  // The file is replaced by a rename, so the directory is watched, not the file.
  bool start() {
    watch_ = InotifyWatch::start(
        directory_, IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_ONLYDIR,
        [](uint32_t, std::string_view name) { return name == kCamerasFile; },
        [this] { announceChanges(); });
    return watch_ != nullptr;
  }

 private:
  void announceChanges() {
    auto cameras = loadCameras(directory_, nullptr);
    if (!cameras) return;
    std::vector<std::string> now;
    for (const SimCamera& camera : cameras->cameras)
      if (camera.plugged) now.push_back(camera.uid);
    for (const std::string& uid : plugged_)
      if (!contains(now, uid)) handler_(CaptureDeviceChange::disconnected, uid);
    for (const std::string& uid : now)
      if (!contains(plugged_, uid)) handler_(CaptureDeviceChange::connected, uid);
    plugged_ = std::move(now);
  }

  const std::string directory_;
  const CaptureDeviceChangeHandler handler_;
  // Touched only by the watch's thread once it runs.
  std::vector<std::string> plugged_;
  // Last: destroyed first, so its thread is gone before what it touches.
  std::unique_ptr<InotifyWatch> watch_;
};

}  // namespace

std::unique_ptr<CaptureDeviceObservation> watchCameraHotplug(const std::string& directory,
                                                             CaptureDeviceChangeHandler handler) {
  if (!handler) return nullptr;
  auto watch = std::make_unique<HotplugWatch>(directory, std::move(handler));
  if (!watch->start()) return nullptr;
  return watch;
}

}  // namespace mervanto::simdesk
