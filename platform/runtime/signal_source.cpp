// Signal sources on Asio's signal sets: the signal handler only wakes the queue.
#include "platform/runtime/signal_source.h"

#include <mutex>
#include <system_error>
#include <utility>

#include <asio/signal_set.hpp>

namespace mervanto {

struct SignalSource::State {
  State(asio::io_context& context, std::function<void(int)> onSignal)
      : signals(context), handler(std::move(onSignal)) {}

  // Waits for the next signal. Called with `mutex` held.
  void listenLocked(const std::shared_ptr<State>& self) {
    // A weak reference, so that a pending wait never keeps a destroyed source's state.
    signals.async_wait(
        [weak = std::weak_ptr<State>(self)](const std::error_code& error, int signal) {
          if (error) return;
          if (auto state = weak.lock()) state->deliver(signal, state);
        });
  }

  // Runs on the queue for each signal noticed.
  void deliver(int signal, const std::shared_ptr<State>& self) {
    {
      std::lock_guard lock(mutex);
      if (cancelled) return;
    }
    handler(signal);
    std::lock_guard lock(mutex);
    if (!cancelled) listenLocked(self);  // the handler may have destroyed its source
  }

  // Guards `signals` and `cancelled` against a destructor running off the queue.
  std::mutex mutex;
  asio::signal_set signals;
  const std::function<void(int)> handler;
  bool cancelled = false;
};

SignalSource::SignalSource(DispatchQueue& queue, std::initializer_list<int> signals,
                           std::function<void(int)> handler)
    : state_(std::make_shared<State>(queue.context(), std::move(handler))) {
  std::lock_guard lock(state_->mutex);
  // Adding a signal installs Asio's own handler, which replaces the default effect.
  // A signal that cannot be caught (SIGKILL, SIGSTOP) or does not exist is skipped.
  for (int signal : signals) {
    std::error_code ignored;
    state_->signals.add(signal, ignored);
  }
  state_->listenLocked(state_);
}

SignalSource::~SignalSource() {
  {
    std::lock_guard lock(state_->mutex);
    state_->cancelled = true;
    std::error_code ignored;
    state_->signals.clear(ignored);
    state_->signals.cancel(ignored);
  }
  // A delivery under way keeps the state alive until it returns.
  state_.reset();
}

}  // namespace mervanto
