// inotify-backed notifications: posting is one write to the name's file, and each
// observation has a thread that sleeps in poll() until that file is written.
#include "platform/simdesk/sim_notify_center.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>
#include <utility>

#include "platform/files.h"
#include "platform/runtime/dispatch_queue.h"

namespace mervanto::simdesk {
namespace {

bool plainByte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '-';
}

std::string escapeName(const std::string& name) {
  static const char hex[] = "0123456789ABCDEF";
  std::string escaped;
  for (size_t i = 0; i < name.size(); ++i) {
    auto c = static_cast<unsigned char>(name[i]);
    if (plainByte(c) && !(i == 0 && c == '.')) {
      escaped.push_back(static_cast<char>(c));
    } else {
      escaped.push_back('%');
      escaped.push_back(hex[c >> 4]);
      escaped.push_back(hex[c & 0xF]);
    }
  }
  return escaped;
}

bool ensureDirectory(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Opens (creating it if needed) the regular file of a name for writing.
int openNotificationFile(const std::string& path) {
  // O_NONBLOCK keeps a planted pipe from blocking; it is refused below.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

class SimObservation : public NotifyObservation {
 public:
  SimObservation(int inotifyFd, int wakeFd, DispatchQueue& queue, std::function<void()> handler)
      : state_(std::make_shared<State>(std::move(handler))),
        inotifyFd_(inotifyFd),
        wakeFd_(wakeFd) {
    thread_ = std::thread([this, &queue, state = state_] { watch(queue, state); });
  }

  ~SimObservation() override {
    state_->cancelled.store(true);
    uint64_t one = 1;
    (void)!::write(wakeFd_, &one, sizeof one);
    thread_.join();
    ::close(inotifyFd_);
    ::close(wakeFd_);
  }

 private:
  // Shared with the work queued for the handler, which may run after destruction.
  struct State {
    explicit State(std::function<void()> h) : handler(std::move(h)) {}
    const std::function<void()> handler;
    std::atomic<bool> cancelled{false};
  };

  void watch(DispatchQueue& queue, const std::shared_ptr<State>& state) {
    pollfd fds[2] = {{inotifyFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    alignas(inotify_event) char buffer[4096];
    while (!state->cancelled.load()) {
      int ready = ::poll(fds, 2, -1);
      if (ready < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents != 0) return;
      if (fds[0].revents == 0) continue;
      // Drain every pending event: posts that arrived together are told once.
      bool modified = false;
      for (;;) {
        ssize_t count = ::read(inotifyFd_, buffer, sizeof buffer);
        if (count <= 0) break;
        for (ssize_t offset = 0; offset < count;) {
          const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
          if (event->mask & IN_MODIFY) modified = true;
          offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
      }
      if (!modified) continue;
      queue.async([state] {
        if (!state->cancelled.load()) state->handler();
      });
    }
  }

  std::shared_ptr<State> state_;
  const int inotifyFd_;
  const int wakeFd_;
  std::thread thread_;
};

}  // namespace

SimNotifyCenter::SimNotifyCenter(std::string desktopDirectory)
    : desktopDirectory_(std::move(desktopDirectory)) {}

std::string SimNotifyCenter::notificationFile(const std::string& name) const {
  std::string escaped = escapeName(name);
  if (escaped.empty() || escaped.size() > 255) return {};
  return joinPath(joinPath(desktopDirectory_, kNotificationsDirectory), escaped);
}

bool SimNotifyCenter::post(const std::string& name) {
  std::string path = notificationFile(name);
  if (path.empty()) return false;
  if (!ensureDirectory(desktopDirectory_) || !ensureDirectory(directoryOf(path))) return false;
  int fd = openNotificationFile(path);
  if (fd < 0) return false;
  // One byte rewritten in place: every post is a modification, the file never grows.
  static const char mark = '\n';
  bool ok = ::pwrite(fd, &mark, 1, 0) == 1;
  ::close(fd);
  return ok;
}

std::unique_ptr<NotifyObservation> SimNotifyCenter::observe(const std::string& name,
                                                            DispatchQueue& queue,
                                                            std::function<void()> handler) {
  std::string path = notificationFile(name);
  if (path.empty()) return nullptr;
  if (!ensureDirectory(desktopDirectory_) || !ensureDirectory(directoryOf(path))) return nullptr;
  // The file must exist before it can be watched.
  int fileFd = openNotificationFile(path);
  if (fileFd < 0) return nullptr;
  ::close(fileFd);
  int inotifyFd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (inotifyFd < 0) return nullptr;
  if (::inotify_add_watch(inotifyFd, path.c_str(), IN_MODIFY | IN_DONT_FOLLOW) < 0) {
    ::close(inotifyFd);
    return nullptr;
  }
  int wakeFd = ::eventfd(0, EFD_CLOEXEC);
  if (wakeFd < 0) {
    ::close(inotifyFd);
    return nullptr;
  }
  return std::make_unique<SimObservation>(inotifyFd, wakeFd, queue, std::move(handler));
}

}  // namespace mervanto::simdesk
