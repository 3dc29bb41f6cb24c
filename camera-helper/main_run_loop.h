// Waiting on the main thread for an asynchronous answer while the main queue keeps
// running, so that answers delivered on the main queue can still arrive.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <semaphore>

#include "platform/runtime/dispatch_queue.h"

namespace mervanto {

inline constexpr char kMainRunLoopWaitLabel[] = "com.mervanto.desktop.camera-helper.wait";

// Starts `operation`, whose callback may run on any thread, before or after the
// wait begins, and runs `mainQueue` until the callback has delivered; answers the
// delivered value, or `fallback` when the main queue stopped without one. Runs the
// main queue once: a main queue stays stopped afterwards.
template <typename T>
T runOnMainRunLoop(MainQueue& mainQueue, T fallback,
                   const std::function<void(std::function<void(T)>)>& operation) {
  struct Box {
    std::mutex mutex;
    T value;
    bool done = false;
    // Counts, so a delivery before the wait begins is not lost.
    std::counting_semaphore<> delivered{0};
  };
  auto box = std::make_shared<Box>();
  box->value = fallback;
  operation([box](T value) {
    {
      std::lock_guard lock(box->mutex);
      box->value = std::move(value);
    }
    box->delivered.release();
  });
  SerialQueue wait(kMainRunLoopWaitLabel);
  wait.async([box, &mainQueue] {
    box->delivered.acquire();
    {
      std::lock_guard lock(box->mutex);
      box->done = true;
    }
    mainQueue.stop();
  });
  mainQueue.run();
  std::unique_lock lock(box->mutex);
  bool answered = box->done;
  T result = answered ? box->value : fallback;
  lock.unlock();
  // Stopped by someone else: let the waiting task end, so its queue can be joined.
  if (!answered) box->delivered.release();
  return result;
}

}  // namespace mervanto
