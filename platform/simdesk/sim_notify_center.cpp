// inotify-backed notifications: posting is one write to the name's file, and each
// observation watches that file from a thread of its own.
#include "platform/simdesk/sim_notify_center.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string_view>
#include <utility>

#include "platform/files.h"
#include "platform/runtime/dispatch_queue.h"
#include "platform/simdesk/inotify_watch.h"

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
  SimObservation(DispatchQueue& queue, std::function<void()> handler)
      : queue_(queue), state_(std::make_shared<State>(std::move(handler))) {}

  ~SimObservation() override {
    state_->cancelled.store(true);
    watch_.reset();
  }

  // Every post rewrites the name's file in place: one modification each.
  bool start(const std::string& path) {
    watch_ = InotifyWatch::start(
        path, IN_MODIFY | IN_DONT_FOLLOW,
        [](uint32_t mask, std::string_view) { return (mask & IN_MODIFY) != 0; },
        [this, state = state_] {
          queue_.async([state] {
            if (!state->cancelled.load()) state->handler();
          });
        });
    return watch_ != nullptr;
  }

 private:
  // Shared with the work queued for the handler, which may run after destruction.
  struct State {
    explicit State(std::function<void()> h) : handler(std::move(h)) {}
    const std::function<void()> handler;
    std::atomic<bool> cancelled{false};
  };

  DispatchQueue& queue_;
  std::shared_ptr<State> state_;
  std::unique_ptr<InotifyWatch> watch_;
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
  auto observation = std::make_unique<SimObservation>(queue, std::move(handler));
  if (!observation->start(path)) return nullptr;
  return observation;
}

}  // namespace mervanto::simdesk
