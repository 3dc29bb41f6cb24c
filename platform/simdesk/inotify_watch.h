// A path watched with inotify on a thread of its own that sleeps in poll() until
// something happens there: what the simulated notifications and camera hot-plug
// stand on.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

namespace mervanto::simdesk {

class InotifyWatch {
 public:
  // Whether one event (its mask, and the name inside a watched directory, empty
  // for a watched file) counts.
  using EventFilter = std::function<bool(uint32_t mask, std::string_view name)>;

  // Watches `path` for the events of `mask` (inotify's IN_* bits). After every batch
  // of events read together in which `counts` held for at least one, `touched` runs
  // once on the watch's thread. Null when the path cannot be watched.
  static std::unique_ptr<InotifyWatch> start(const std::string& path, uint32_t mask,
                                             EventFilter counts, std::function<void()> touched);

  // Wakes the thread and joins it: once it returns `touched` does not run again.
  // Must not happen inside `touched`.
  ~InotifyWatch();
  InotifyWatch(const InotifyWatch&) = delete;
  InotifyWatch& operator=(const InotifyWatch&) = delete;

 private:
  InotifyWatch(int inotifyFd, int wakeFd, EventFilter counts, std::function<void()> touched);
  void watch();

  const int inotifyFd_;
  const int wakeFd_;
  const EventFilter counts_;
  const std::function<void()> touched_;
  std::thread thread_;
};

}  // namespace mervanto::simdesk
