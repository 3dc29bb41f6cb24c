// System-wide notifications between processes: a name is posted, and every process
// observing that name is told, at once and with no data attached.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace mervanto {

class DispatchQueue;

// Registered interest in one name; destroying it ends the observation. Destroyed on
// its queue, the handler never runs again; elsewhere a handler under way may finish.
class NotifyObservation {
 public:
  virtual ~NotifyObservation() = default;
};

class NotifyCenter {
 public:
  virtual ~NotifyCenter() = default;

  // Tells every current observer of `name`, in this and other processes. Returns
  // false when the notification could not be posted.
  virtual bool post(const std::string& name) = 0;

  // From the return on, every post of `name` runs `handler` on `queue`. Posts close
  // together may be delivered as one run. Null when the observation could not be set
  // up. The observation must be destroyed before `queue`.
  virtual std::unique_ptr<NotifyObservation> observe(const std::string& name, DispatchQueue& queue,
                                                     std::function<void()> handler) = 0;
};

}  // namespace mervanto
