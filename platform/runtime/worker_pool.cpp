// Batches of tasks on Asio's thread pool, waited for with a counter.
#include "platform/runtime/worker_pool.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>

#include <asio/post.hpp>

namespace mervanto {

WorkerPool::WorkerPool(size_t workers)
    : size_(std::max<size_t>(workers, 1)), threads_(std::max<size_t>(workers, 1)) {}

// Nothing is queued between batches, so stopping the threads drops no task.
WorkerPool::~WorkerPool() = default;

void WorkerPool::runAll(const std::vector<std::function<void()>>& tasks) {
  std::mutex mutex;
  std::condition_variable ended;
  size_t running = tasks.size();
  std::vector<std::exception_ptr> failures(tasks.size());
  for (size_t i = 0; i < tasks.size(); ++i) {
    asio::post(threads_, [&, i] {
      // An exception must not escape into the pool: it would end the worker's thread.
      try {
        tasks[i]();
      } catch (...) {
        failures[i] = std::current_exception();
      }
      // Notified under the lock: the waiter cannot return, and drop the counter and
      // the condition, before this worker is done with them.
      std::lock_guard lock(mutex);
      if (--running == 0) ended.notify_all();
    });
  }
  std::unique_lock lock(mutex);
  ended.wait(lock, [&] { return running == 0; });
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
}

}  // namespace mervanto
