// An in-process notify centre for unit tests: posts are recorded, and each post runs
// the observers of its name on their queues before post() returns.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/notify_center.h"
#include "platform/runtime/dispatch_queue.h"

namespace mervanto {

// Hands each post to the observers registered under its name, in registration order. An observer
// is shared by the list, the observation that observe() returns and a post in progress, so it
// stays valid while a post still holds it. One mutex guards the list and the recorded posts. An
// observation refers back to the centre, so the centre must outlive it.
class FakeNotifyCenter : public NotifyCenter {
 public:
  bool post(const std::string& name) override {
    std::vector<std::shared_ptr<Observer>> observers;
    {
      std::lock_guard lock(mutex_);
      // A failed post returns before it is recorded, so it shows up neither in posts() nor in
      // postCount().
      if (failPosts) return false;
      posts_.push_back(name);
      for (const auto& observer : observers_)
        if (observer->name == name) observers.push_back(observer);
    }
    // Works on the copy with the mutex released, so a handler can call post() or observe() itself
    // without blocking on that mutex.
    for (const auto& observer : observers) {
      observer->queue.sync([&] {
        if (observer->alive) observer->handler();
      });
    }
    return true;
  }

  std::unique_ptr<NotifyObservation> observe(const std::string& name, DispatchQueue& queue,
                                             std::function<void()> handler) override {
    std::lock_guard lock(mutex_);
    if (failObservations) return nullptr;
    auto observer = std::make_shared<Observer>(name, queue, std::move(handler));
    observers_.push_back(observer);
    return std::make_unique<Observation>(*this, observer);
  }

  // Every name posted, in order.
  std::vector<std::string> posts() const {
    std::lock_guard lock(mutex_);
    return posts_;
  }
  int postCount(const std::string& name) const {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (const auto& posted : posts_)
      n += posted == name ? 1 : 0;
    return n;
  }
  size_t observerCount(const std::string& name) const {
    std::lock_guard lock(mutex_);
    size_t n = 0;
    for (const auto& observer : observers_)
      n += observer->name == name ? 1 : 0;
    return n;
  }

  // Set before the calls they affect.
  bool failPosts = false;
  bool failObservations = false;

 private:
  struct Observer {
    Observer(std::string n, DispatchQueue& q, std::function<void()> h)
        : name(std::move(n)), queue(q), handler(std::move(h)) {}
    std::string name;
    // Held by reference: the queue must outlive the observation, whose destructor still uses it.
    DispatchQueue& queue;
    std::function<void()> handler;
    // Read and written on `queue` only, so an ended observation is never run.
    bool alive = true;
  };

  class Observation : public NotifyObservation {
   public:
    Observation(FakeNotifyCenter& center, std::shared_ptr<Observer> observer)
        : center_(center), observer_(std::move(observer)) {}
    ~Observation() override {
      {
        // Leaving the list first keeps later posts from picking the observer up. The sync that
        // follows deals with a post that had already copied it: once the flag is cleared on the
        // queue, that post skips the handler.
        std::lock_guard lock(center_.mutex_);
        std::erase(center_.observers_, observer_);
      }
      observer_->queue.sync([this] { observer_->alive = false; });
    }

   private:
    FakeNotifyCenter& center_;
    std::shared_ptr<Observer> observer_;
  };

  mutable std::mutex mutex_;
  std::vector<std::string> posts_;
  std::vector<std::shared_ptr<Observer>> observers_;
};

}  // namespace mervanto
