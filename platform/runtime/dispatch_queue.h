// Serial queues: one owner thread runs submitted work in order. The main queue
// runs on the thread that calls run(); every other queue has its own thread.
#pragma once

#include <functional>
#include <shared_mutex>
#include <string>
#include <thread>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

namespace mervanto {

// Work submitted to a queue must not throw: an exception that escapes async work
// ends the queue's loop. An exception thrown by sync work reaches the caller of sync.
class DispatchQueue {
 public:
  explicit DispatchQueue(std::string label);
  virtual ~DispatchQueue();
  DispatchQueue(const DispatchQueue&) = delete;
  DispatchQueue& operator=(const DispatchQueue&) = delete;

  const std::string& label() const { return label_; }

  // Runs `work` on this queue later, after everything submitted before it.
  // Safe to call from any thread.
  void async(std::function<void()> work);

  // Runs `work` on this queue and waits for it. Called on the queue itself, runs
  // `work` at once instead of deadlocking. Waits for ever when the queue never runs
  // again (a main queue outside run(), or after stop()).
  void sync(const std::function<void()>& work);

  // Whether the calling code is running on this queue.
  bool isCurrent() const;

  // The event loop of this queue, for timers and sources that deliver on it.
  asio::io_context& context() { return context_; }

 protected:
  // Runs the queue's work on the calling thread until stop().
  void runHere();
  // Makes runHere() return after the work under way; queued work stays unrun.
  // A stopped queue stays stopped. Safe to call from any thread.
  void stop();

 private:
  std::string label_;
  // Held shared while work is handed in, and alone by the destructor: work may let go
  // of its own queue, and the thread that handed it in may still be inside the event
  // loop's post (waking the queue's thread) when the queue is destroyed.
  std::shared_mutex posting_;
  asio::io_context context_;
  asio::executor_work_guard<asio::io_context::executor_type> guard_;
};

// A queue with a thread of its own, started on construction. Destruction stops the
// thread after the work under way, joins it and drops the work still queued; it must
// not happen on the queue itself.
class SerialQueue : public DispatchQueue {
 public:
  explicit SerialQueue(std::string label);
  ~SerialQueue() override;

 private:
  std::thread thread_;
};

// The queue of the main thread: work runs while the main thread is inside run().
class MainQueue : public DispatchQueue {
 public:
  MainQueue();

  // Runs submitted work, timers and sources on the calling thread until stop().
  void run() { runHere(); }
  using DispatchQueue::stop;
};

}  // namespace mervanto
