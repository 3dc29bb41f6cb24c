// Delivers POSIX signals as work on a queue instead of in a signal handler.
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>

#include "platform/runtime/dispatch_queue.h"

namespace mervanto {

class SignalSource {
 public:
  // From construction on, each of `signals` no longer has its default effect and
  // instead runs handler(signal) on `queue`, once per delivery noticed (like any
  // POSIX signal, several deliveries close together may count as one). Signals that
  // cannot be caught (SIGKILL, SIGSTOP) are left alone.
  SignalSource(DispatchQueue& queue, std::initializer_list<int> signals,
               std::function<void(int)> handler);
  // Stops listening; the signals get back their default effect unless another
  // source still listens. Destroyed on its queue, the handler never runs again.
  // Must happen before the queue itself is destroyed.
  ~SignalSource();
  SignalSource(const SignalSource&) = delete;
  SignalSource& operator=(const SignalSource&) = delete;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace mervanto
