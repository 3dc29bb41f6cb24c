// Batches of tasks on the calling thread and Asio's thread pool, waited for with a
// counter.
#include "platform/runtime/worker_pool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>

#include <asio/post.hpp>

namespace mervanto {

WorkerPool::WorkerPool(size_t workers, std::chrono::steady_clock::duration helpAfter)
    : size_(std::max<size_t>(workers, 1)), helpAfter_(helpAfter) {
  // The caller of runAll is one of the workers.
  if (size_ > 1) threads_.emplace(size_ - 1);
}

// Nothing is queued between batches, so stopping the threads drops no task.
WorkerPool::~WorkerPool() = default;

void WorkerPool::runAll(const std::vector<std::function<void()>>& tasks) {
  std::atomic<size_t> next{0};
  std::vector<std::exception_ptr> failures(tasks.size());
  // Each worker takes the next task not yet taken, until none is left.
  auto work = [&] {
    for (size_t i = next++; i < tasks.size(); i = next++) {
      // An exception must not escape into the pool: it would end the worker's thread.
      try {
        tasks[i]();
      } catch (...) {
        failures[i] = std::current_exception();
      }
    }
  };

  // The calling thread works too: a batch costs one hand-over fewer, and a batch of
  // one task none.
  std::mutex mutex;
  std::condition_variable changed;
  bool callerDone = false;
  size_t helping = tasks.empty() ? 0 : std::min(size_, tasks.size()) - 1;
  for (size_t helper = helping; helper > 0; --helper) {
    asio::post(*threads_, [&] {
      {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, helpAfter_, [&] { return callerDone; });
      }
      // Finds nothing left when the caller ended the batch within the grace period.
      work();
      // Notified under the lock: the waiter cannot return, and drop the counter and
      // the condition, before this worker is done with them.
      std::lock_guard lock(mutex);
      if (--helping == 0) changed.notify_all();
    });
  }
  work();
  std::unique_lock lock(mutex);
  callerDone = true;
  changed.notify_all();
  changed.wait(lock, [&] { return helping == 0; });
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
}

}  // namespace mervanto
