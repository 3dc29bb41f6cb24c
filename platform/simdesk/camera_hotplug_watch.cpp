// The inotify watch of cameras.json behind the simulated camera hot-plug.
#include "platform/simdesk/camera_hotplug_watch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/simdesk/camera_file.h"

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
  HotplugWatch(std::string directory, int inotifyFd, int wakeFd, CaptureDeviceChangeHandler handler)
      : directory_(std::move(directory)),
        inotifyFd_(inotifyFd),
        wakeFd_(wakeFd),
        handler_(std::move(handler)),
        plugged_(pluggedCameras(directory_)) {
    thread_ = std::thread([this] { watch(); });
  }

  ~HotplugWatch() override {
    uint64_t one = 1;
    (void)!::write(wakeFd_, &one, sizeof one);
    thread_.join();
    ::close(inotifyFd_);
    ::close(wakeFd_);
  }

 private:
  void watch() {
    pollfd fds[2] = {{inotifyFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    alignas(inotify_event) char buffer[4096];
    for (;;) {
      int ready = ::poll(fds, 2, -1);
      if (ready < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents != 0) return;
      if (fds[0].revents == 0) continue;
      bool touched = false;
      for (;;) {
        ssize_t count = ::read(inotifyFd_, buffer, sizeof buffer);
        if (count <= 0) break;
        for (ssize_t offset = 0; offset < count;) {
          const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
          if (event->len > 0 && std::strcmp(event->name, kCamerasFile) == 0) touched = true;
          offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
      }
      if (touched) announceChanges();
    }
  }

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
  const int inotifyFd_;
  const int wakeFd_;
  const CaptureDeviceChangeHandler handler_;
  // Touched only by the watch thread once it runs.
  std::vector<std::string> plugged_;
  std::thread thread_;
};

}  // namespace

std::unique_ptr<CaptureDeviceObservation> watchCameraHotplug(const std::string& directory,
                                                             CaptureDeviceChangeHandler handler) {
  if (!handler) return nullptr;
  int inotifyFd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (inotifyFd < 0) return nullptr;
  // The file is replaced by a rename, so the directory is watched, not the file.
  if (::inotify_add_watch(inotifyFd, directory.c_str(),
                          IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_ONLYDIR) <
      0) {
    ::close(inotifyFd);
    return nullptr;
  }
  int wakeFd = ::eventfd(0, EFD_CLOEXEC);
  if (wakeFd < 0) {
    ::close(inotifyFd);
    return nullptr;
  }
  return std::make_unique<HotplugWatch>(directory, inotifyFd, wakeFd, std::move(handler));
}

}  // namespace mervanto::simdesk
