// A fixed set of workers that runs batches of independent tasks and waits for each
// batch to end: the thread that hands in a batch, and threads of the pool's own.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include <asio/thread_pool.hpp>

namespace mervanto {

// Tasks are handed out in the order given, each to the next free worker, so at most
// size() of them run at once; with one worker, or within the grace period, they run
// one after another, in order.
class WorkerPool {
 public:
  // Starts the threads of `workers` workers (one when given zero), one fewer than
  // workers: the caller of runAll is the other. The pool's threads join a batch only
  // once it has run for `helpAfter`: a batch the caller ends sooner alone costs no
  // hand-over and keeps its data in one core's caches.
  explicit WorkerPool(size_t workers,
                      std::chrono::steady_clock::duration helpAfter = std::chrono::seconds(0));
  // Stops and joins the threads. Must not run on one of the pool's own threads.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  size_t size() const { return size_; }

  // Runs every task on the workers, the calling thread among them, and returns once
  // all of them have ended. When
  // tasks throw, the exception of the first of them (in task order) is rethrown here,
  // after the others have ended. Must not be called from a task of this pool, which
  // could then wait for a worker held by itself.
  void runAll(const std::vector<std::function<void()>>& tasks);

 private:
  size_t size_;
  std::chrono::steady_clock::duration helpAfter_;
  // None for one worker.
  std::optional<asio::thread_pool> threads_;
};

}  // namespace mervanto
