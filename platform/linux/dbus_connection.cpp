// Bounded D-Bus connections and calls.
#include "platform/linux/dbus_connection.h"

#include <systemd/sd-bus.h>
#include <time.h>

#include <cerrno>

namespace mervanto::linuxdesk {
namespace {

uint64_t monotonicMicroseconds() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1'000'000 + static_cast<uint64_t>(now.tv_nsec) / 1'000;
}

uint64_t microseconds(double seconds) {
  return seconds > 0 ? static_cast<uint64_t>(seconds * 1e6) : 0;
}

// Runs the connection's setup (authentication, then the bus's Hello) until it is
// ready or the deadline has passed; sd-bus alone would wait for its own 90 s
// authentication timeout.
bool waitUntilReady(sd_bus* bus, const DBusDeadline& deadline) {
  for (;;) {
    int ready = sd_bus_is_ready(bus);
    if (ready != 0) return ready > 0;
    int r = sd_bus_process(bus, nullptr);
    if (r < 0) return false;
    if (r > 0) continue;
    uint64_t left = deadline.remainingMicroseconds();
    if (left == 0 || sd_bus_wait(bus, left) < 0) return false;
  }
}

DBusConnection ready(sd_bus* bus, const DBusDeadline& deadline, double callSeconds) {
  DBusConnection connection(bus);
  if (callSeconds > 0) sd_bus_set_method_call_timeout(bus, microseconds(callSeconds));
  if (!waitUntilReady(bus, deadline)) return nullptr;
  return connection;
}

}  // namespace

void DBusCloser::operator()(sd_bus* bus) const {
  sd_bus_close_unref(bus);
}

DBusDeadline::DBusDeadline(double seconds) : at_(monotonicMicroseconds() + microseconds(seconds)) {}

uint64_t DBusDeadline::remainingMicroseconds() const {
  uint64_t now = monotonicMicroseconds();
  return now < at_ ? at_ - now : 0;
}

DBusConnection openSessionBus(const DBusDeadline& deadline, double callSeconds) {
  sd_bus* bus = nullptr;
  if (sd_bus_open_user(&bus) < 0) return nullptr;
  return ready(bus, deadline, callSeconds);
}

DBusConnection openBusAt(const std::string& address, const DBusDeadline& deadline,
                         double callSeconds) {
  sd_bus* bus = nullptr;
  if (sd_bus_new(&bus) < 0) return nullptr;
  if (sd_bus_set_address(bus, address.c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 ||
      sd_bus_start(bus) < 0) {
    sd_bus_close_unref(bus);
    return nullptr;
  }
  return ready(bus, deadline, callSeconds);
}

int callBy(sd_bus* bus, sd_bus_message* message, const DBusDeadline& deadline, sd_bus_error* error,
           sd_bus_message** reply) {
  uint64_t left = deadline.remainingMicroseconds();
  if (left == 0) return -ETIMEDOUT;
  return sd_bus_call(bus, message, left, error, reply);
}

}  // namespace mervanto::linuxdesk
