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
  // instead runs handler(signal) on `queue`.
  SignalSource(DispatchQueue& queue, std::initializer_list<int> signals,
               std::function<void(int)> handler);
  ~SignalSource();
  SignalSource(const SignalSource&) = delete;
  SignalSource& operator=(const SignalSource&) = delete;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace mervanto
