// Serial queues on Asio: each queue is one io_context run by exactly one thread.
#include "platform/runtime/dispatch_queue.h"

#include <pthread.h>

#include <future>
#include <mutex>
#include <shared_mutex>
#include <string_view>
#include <utility>

#include <asio/post.hpp>

namespace mervanto {
namespace {

// Linux keeps at most 15 bytes of a thread name.
constexpr std::size_t kLongestThreadName = 15;

// Labels are reverse-DNS names that share their first parts, so a thread is named
// after the last dot-separated parts that fit, or the start of the last part.
std::string threadNameFor(std::string_view label) {
  while (label.size() > kLongestThreadName) {
    auto dot = label.find('.');
    if (dot == std::string_view::npos || dot + 1 == label.size()) break;
    label.remove_prefix(dot + 1);
  }
  return std::string(label.substr(0, kLongestThreadName));
}

}  // namespace

// No single-thread concurrency hint: with it, Asio keeps work posted from the queue's
// own thread aside until the running item returns, so later work from other threads
// could overtake it.
DispatchQueue::DispatchQueue(std::string label)
    : label_(std::move(label)), guard_(asio::make_work_guard(context_)) {}

DispatchQueue::~DispatchQueue() {
  std::unique_lock handedIn(posting_);
}

void DispatchQueue::async(std::function<void()> work) {
  std::shared_lock handingIn(posting_);
  asio::post(context_, std::move(work));
}

void DispatchQueue::sync(const std::function<void()>& work) {
  if (isCurrent()) {
    work();
    return;
  }
  std::promise<void> done;
  auto finished = done.get_future();
  {
    std::shared_lock handingIn(posting_);
    asio::post(context_, [&work, &done] {
      try {
        work();
        done.set_value();
      } catch (...) {
        done.set_exception(std::current_exception());
      }
    });
  }
  finished.get();
}

bool DispatchQueue::isCurrent() const {
  return guard_.get_executor().running_in_this_thread();
}

void DispatchQueue::runHere() {
  context_.run();
}

void DispatchQueue::stop() {
  context_.stop();
}

SerialQueue::SerialQueue(std::string label) : DispatchQueue(std::move(label)) {
  thread_ = std::thread([this] {
    ::pthread_setname_np(::pthread_self(), threadNameFor(this->label()).c_str());
    runHere();
  });
}

SerialQueue::~SerialQueue() {
  stop();
  thread_.join();
}

MainQueue::MainQueue() : DispatchQueue("main") {}

}  // namespace mervanto
