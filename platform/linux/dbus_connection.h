// Connections to D-Bus through sd-bus that are ready, or given up, within a bound: a
// bus daemon or a name's owner that takes a connection or a call and never answers
// must not hold a program longer than its use allows.
#pragma once

#include <systemd/sd-bus.h>

#include <cstdint>
#include <memory>
#include <string>

namespace mervanto::linuxdesk {

// Closes the connection without flushing it: a peer that does not read must not hold
// the close either.
struct DBusCloser {
  void operator()(sd_bus* bus) const;
};
using DBusConnection = std::unique_ptr<sd_bus, DBusCloser>;

// A point on the monotonic clock by which something must be done.
class DBusDeadline {
 public:
  // `seconds` from now.
  explicit DBusDeadline(double seconds);
  // What is left of it, in microseconds; 0 once it has passed.
  uint64_t remainingMicroseconds() const;

 private:
  uint64_t at_ = 0;
};

// The user's session bus (DBUS_SESSION_BUS_ADDRESS, else the user's runtime
// directory), authenticated and greeted by `deadline`. Null when there is none or it
// does not answer in time. Synchronous calls that sd-bus makes on its own (a match
// rule's registration) wait at most `callSeconds` on it.
DBusConnection openSessionBus(const DBusDeadline& deadline, double callSeconds);

// A client of the bus daemon at `address`, ready by `deadline`, as above.
DBusConnection openBusAt(const std::string& address, const DBusDeadline& deadline,
                         double callSeconds);

// sd_bus_call with what is left of `deadline` as its timeout; -ETIMEDOUT at once when
// it has passed (a zero timeout would mean sd-bus's default of 25 s). Returns what
// sd_bus_call returns.
int callBy(sd_bus* bus, sd_bus_message* message, const DBusDeadline& deadline, sd_bus_error* error,
           sd_bus_message** reply);

}  // namespace mervanto::linuxdesk
