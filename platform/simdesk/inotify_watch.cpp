// The poll loop of an inotify watch, woken for its end through an eventfd.
#include "platform/simdesk/inotify_watch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace mervanto::simdesk {

std::unique_ptr<InotifyWatch> InotifyWatch::start(const std::string& path, uint32_t mask,
                                                  EventFilter counts,
                                                  std::function<void()> touched) {
  // Calling an empty std::function throws, and an exception leaving the watch's thread would end
  // the process.
  if (!counts || !touched) return nullptr;
  // Non-blocking, because the drain loop in watch() ends on a read that finds nothing; a blocking
  // read would sleep there, deaf to wakeFd_.
  int inotifyFd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (inotifyFd < 0) return nullptr;
  if (::inotify_add_watch(inotifyFd, path.c_str(), mask) < 0) {
    ::close(inotifyFd);
    return nullptr;
  }
  int wakeFd = ::eventfd(0, EFD_CLOEXEC);
  if (wakeFd < 0) {
    ::close(inotifyFd);
    return nullptr;
  }
  // The constructor is private, so std::make_unique cannot reach it.
  return std::unique_ptr<InotifyWatch>(
      new InotifyWatch(inotifyFd, wakeFd, std::move(counts), std::move(touched)));
}

InotifyWatch::InotifyWatch(int inotifyFd, int wakeFd, EventFilter counts,
                           std::function<void()> touched)
    : inotifyFd_(inotifyFd),
      wakeFd_(wakeFd),
      counts_(std::move(counts)),
      touched_(std::move(touched)) {
  // Started in the body, once the descriptors and callbacks that watch() uses are initialised.
  thread_ = std::thread([this] { watch(); });
}

InotifyWatch::~InotifyWatch() {
  // An eventfd takes its count as eight bytes, hence the uint64_t.
  uint64_t one = 1;
  (void)!::write(wakeFd_, &one, sizeof one);
  // Joined before the descriptors close, so the loop never polls a closed or reused number.
  thread_.join();
  ::close(inotifyFd_);
  ::close(wakeFd_);
}

void InotifyWatch::watch() {
  pollfd fds[2] = {{inotifyFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
  // Aligned because the events are read in place through a cast pointer.
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    int ready = ::poll(fds, 2, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // The wake-up is looked at first: events pending at the end are dropped without a call to
    // touched_.
    if (fds[1].revents != 0) return;
    if (fds[0].revents == 0) continue;
    // Drain every pending event: changes that arrived together are told once.
    bool counted = false;
    for (;;) {
      ssize_t count = ::read(inotifyFd_, buffer, sizeof buffer);
      if (count <= 0) break;
      for (ssize_t offset = 0; offset < count;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
        std::string_view name = event->len > 0 ? std::string_view(event->name) : std::string_view();
        if (counts_(event->mask, name)) counted = true;
        // Records vary in length: len counts the name with its padding, so a len of 16 puts the
        // next event 32 bytes on.
        offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    if (counted) touched_();
  }
}

}  // namespace mervanto::simdesk
