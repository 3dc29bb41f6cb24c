// A thread-safe list of events for runtime tests, with a bounded wait for a count.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <utility>
#include <vector>

namespace mervanto {

// Long enough for a loaded machine under sanitizers; reached only when a test fails.
inline constexpr std::chrono::seconds kTestTimeout{10};

template <typename Event>
class TestRecorder {
 public:
  void add(Event event) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
    changed_.notify_all();
  }

  // Waits until at least `count` events were added; false when the timeout ran out.
  bool waitFor(std::size_t count, std::chrono::milliseconds timeout = kTestTimeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return events_.size() >= count; });
  }

  std::vector<Event> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Event> events_;
};

}  // namespace mervanto
