// The accessibility bus through sd-bus: connecting, calls one at a time or many in
// flight, and the decoders of the AT-SPI replies the service reads.
#include "platform/linux/atspi_bus.h"

#include <systemd/sd-bus.h>

#include <cerrno>
#include <cstdlib>

#include "platform/linux/dbus_connection.h"

namespace mervanto::linuxdesk {
namespace {

// The status of a failed call from its error (when it has a name) or errno.
AXError statusOf(const sd_bus_error* error, int result) {
  if (error && error->name) return axErrorOfBusError(error->name);
  if (result == -ETIMEDOUT || result == -ECONNRESET || result == -ENOTCONN || result == -ENXIO) {
    return kAXErrorCannotComplete;
  }
  return kAXErrorFailure;
}

// A method call message, or null.
sd_bus_message* newCall(sd_bus* bus, const AtspiCall& call) {
  sd_bus_message* message = nullptr;
  if (sd_bus_message_new_method_call(bus, &message, call.destination.c_str(), call.path.c_str(),
                                     call.interface, call.member) < 0) {
    return nullptr;
  }
  int r = 0;
  if (const uint32_t* number = std::get_if<uint32_t>(&call.argument)) {
    r = sd_bus_message_append(message, "u", *number);
  } else if (const std::string* text = std::get_if<std::string>(&call.argument)) {
    r = sd_bus_message_append(message, "s", text->c_str());
  }
  if (r < 0) {
    sd_bus_message_unref(message);
    return nullptr;
  }
  return message;
}

// How long finding the accessibility bus may take, from connecting to the session bus
// to the launcher's answer (which may start the bus first) and the bus's own greeting:
// a silent launcher or bus must not hold the program's start.
constexpr double kFindBusSeconds = 2;

// The address of the session's accessibility bus, as libatspi finds it too (less the
// X root window property, which only an X client can read).
std::optional<std::string> accessibilityBusAddress(const DBusDeadline& deadline,
                                                   std::string* error) {
  if (const char* address = std::getenv("AT_SPI_BUS_ADDRESS"); address && *address) {
    return std::string(address);
  }
  DBusConnection session = openSessionBus(deadline, kFindBusSeconds);
  if (!session) {
    *error = "no session bus";
    return std::nullopt;
  }
  sd_bus_error callError = SD_BUS_ERROR_NULL;
  sd_bus_message* call = nullptr;
  sd_bus_message* reply = nullptr;
  std::optional<std::string> address;
  int r = sd_bus_message_new_method_call(session.get(), &call, "org.a11y.Bus", "/org/a11y/bus",
                                         "org.a11y.Bus", "GetAddress");
  if (r >= 0) r = callBy(session.get(), call, deadline, &callError, &reply);
  const char* text = nullptr;
  if (r >= 0 && sd_bus_message_read(reply, "s", &text) >= 0 && text && *text) {
    address = std::string(text);
  } else {
    *error = std::string("the session bus has no accessibility bus: ") +
             (callError.message ? callError.message
              : r == -ETIMEDOUT ? "no answer"
                                : "no address");
  }
  sd_bus_error_free(&callError);
  sd_bus_message_unref(reply);
  sd_bus_message_unref(call);
  return address;
}

// One call of a pipeline, awaiting its reply.
struct PendingCall {
  std::function<void(AXError, sd_bus_message*)> handle;
  size_t* awaiting;
  bool answered = false;
};

int onReply(sd_bus_message* reply, void* userdata, sd_bus_error*) {
  auto* pending = static_cast<PendingCall*>(userdata);
  pending->answered = true;
  --*pending->awaiting;
  if (const sd_bus_error* error = sd_bus_message_get_error(reply)) {
    pending->handle(statusOf(error, -EIO), nullptr);
  } else {
    pending->handle(kAXErrorSuccess, reply);
  }
  return 1;
}

int handleSignal(sd_bus_message* message, void* handler, sd_bus_error*) {
  AtspiSignal signal;
  auto& handle = *static_cast<std::function<void(const AtspiSignal&)>*>(handler);
  if (readSignal(message, &signal) && handle) handle(signal);
  return 0;
}

bool readObject(sd_bus_message* reply, AtspiRef* object) {
  const char* busName = nullptr;
  const char* path = nullptr;
  if (sd_bus_message_read(reply, "(so)", &busName, &path) <= 0) return false;
  object->busName = busName;
  object->path = path;
  return true;
}

}  // namespace

AXError axErrorOfBusError(std::string_view name) {
  constexpr std::string_view kPrefix = "org.freedesktop.DBus.Error.";
  if (name.substr(0, kPrefix.size()) != kPrefix) return kAXErrorFailure;
  std::string_view kind = name.substr(kPrefix.size());
  // Too late, or nobody left to answer.
  if (kind == "NoReply" || kind == "Timeout" || kind == "TimedOut" || kind == "ServiceUnknown" ||
      kind == "NameHasNoOwner" || kind == "Disconnected") {
    return kAXErrorCannotComplete;
  }
  // The object is gone: AT-SPI answers a call on a removed object with UnknownMethod.
  if (kind == "UnknownObject" || kind == "UnknownMethod" || kind == "UnknownInterface") {
    return kAXErrorInvalidUIElement;
  }
  return kAXErrorFailure;
}

std::unique_ptr<AtspiBus> AtspiBus::connect(std::string* error) {
  DBusDeadline deadline(kFindBusSeconds);
  std::optional<std::string> address = accessibilityBusAddress(deadline, error);
  if (!address) return nullptr;
  DBusConnection bus = openBusAt(*address, deadline, kDefaultTimeoutSeconds);
  if (!bus) {
    *error = "the accessibility bus at " + *address + " does not answer";
    return nullptr;
  }
  return std::unique_ptr<AtspiBus>(new AtspiBus(bus.release()));
}

AtspiBus::~AtspiBus() {
  DBusCloser()(bus_);
}

void AtspiBus::setTimeout(double seconds) {
  if (seconds <= 0) seconds = kDefaultTimeoutSeconds;
  timeoutMicroseconds_ = static_cast<uint64_t>(seconds * 1e6);
  // Also the bound of the calls sd-bus makes by itself (a match rule's registration).
  sd_bus_set_method_call_timeout(bus_, timeoutMicroseconds_);
}

AXError AtspiBus::call(const AtspiCall& call, const Reader& read) {
  sd_bus_message* message = newCall(bus_, call);
  if (!message) return kAXErrorFailure;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  int r = sd_bus_call(bus_, message, timeoutMicroseconds_, &error, &reply);
  AXError status = kAXErrorSuccess;
  if (r < 0) {
    status = statusOf(&error, r);
  } else if (!read(reply)) {
    status = kAXErrorFailure;
  }
  sd_bus_error_free(&error);
  sd_bus_message_unref(reply);
  sd_bus_message_unref(message);
  return status;
}

std::vector<AXError> AtspiBus::callAll(const std::vector<AtspiCall>& calls,
                                       const std::function<bool(size_t, sd_bus_message*)>& read,
                                       size_t inFlight) {
  std::vector<AXError> statuses(calls.size(), kAXErrorCannotComplete);
  std::deque<QueuedCall> queue;
  for (size_t i = 0; i < calls.size(); ++i) {
    queue.push_back({calls[i], [&statuses, &read, i](AXError status, sd_bus_message* reply) {
                       statuses[i] = status != kAXErrorSuccess ? status
                                     : read(i, reply)          ? kAXErrorSuccess
                                                               : kAXErrorFailure;
                     }});
  }
  pipeline(queue, inFlight);
  return statuses;
}

void AtspiBus::pipeline(std::deque<QueuedCall>& queue, size_t inFlight) {
  // Deque: its elements stay where they are while more are added.
  std::deque<PendingCall> pending;
  std::vector<sd_bus_slot*> slots;
  size_t awaiting = 0;
  bool broken = false;
  while (!broken && (!queue.empty() || awaiting > 0)) {
    while (!queue.empty() && awaiting < inFlight) {
      QueuedCall next = std::move(queue.front());
      queue.pop_front();
      PendingCall& call = pending.emplace_back(PendingCall{std::move(next.handle), &awaiting});
      sd_bus_message* message = newCall(bus_, next.call);
      sd_bus_slot* slot = nullptr;
      int r = message
                  ? sd_bus_call_async(bus_, &slot, message, onReply, &call, timeoutMicroseconds_)
                  : -ENOMEM;
      sd_bus_message_unref(message);
      if (r < 0) {
        call.answered = true;
        call.handle(statusOf(nullptr, r), nullptr);
      } else {
        slots.push_back(slot);
        ++awaiting;
      }
    }
    int r = sd_bus_process(bus_, nullptr);
    if (r < 0) {
      broken = true;
    } else if (r == 0 && awaiting > 0 && sd_bus_wait(bus_, UINT64_MAX) < 0) {
      broken = true;
    }
  }
  // The slots go first, so that no reply can reach `pending` after it is gone.
  for (sd_bus_slot* slot : slots)
    sd_bus_slot_unref(slot);
  if (!broken) return;
  for (PendingCall& call : pending) {
    if (!call.answered) call.handle(kAXErrorCannotComplete, nullptr);
  }
  while (!queue.empty()) {
    QueuedCall next = std::move(queue.front());
    queue.pop_front();
    next.handle(kAXErrorCannotComplete, nullptr);
  }
}

bool AtspiBus::listen(const std::vector<const char*>& matchRules,
                      const std::vector<const char*>& events,
                      std::function<void(const AtspiSignal&)> onSignal) {
  onSignal_ = std::move(onSignal);
  for (const char* rule : matchRules) {
    if (sd_bus_add_match(bus_, nullptr, rule, handleSignal, &onSignal_) < 0) return false;
  }
  bool registered = true;
  for (const char* event : events) {
    AtspiCall registration{"org.a11y.atspi.Registry", "/org/a11y/atspi/registry",
                           "org.a11y.atspi.Registry", "RegisterEvent", std::string(event)};
    if (call(registration, [](sd_bus_message*) { return true; }) != kAXErrorSuccess) {
      registered = false;
    }
  }
  return registered;
}

void AtspiBus::dispatchSignals() {
  while (sd_bus_process(bus_, nullptr) > 0) {
  }
}

std::vector<std::optional<int32_t>> AtspiBus::processesOf(
    const std::vector<std::string>& busNames) {
  std::vector<AtspiCall> calls;
  for (const std::string& busName : busNames) {
    calls.push_back({"org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                     "GetConnectionUnixProcessID", busName});
  }
  std::vector<std::optional<int32_t>> pids(busNames.size());
  callAll(calls, [&](size_t i, sd_bus_message* reply) {
    uint32_t value = 0;
    if (sd_bus_message_read(reply, "u", &value) <= 0) return false;
    pids[i] = static_cast<int32_t>(value);
    return true;
  });
  return pids;
}

bool readAccessibleProperties(sd_bus_message* reply, AtspiProperties* properties) {
  *properties = AtspiProperties();
  if (sd_bus_message_enter_container(reply, 'a', "{sv}") <= 0) return false;
  int r;
  while ((r = sd_bus_message_enter_container(reply, 'e', "sv")) > 0) {
    const char* key = nullptr;
    if (sd_bus_message_read_basic(reply, 's', &key) <= 0) return false;
    std::string_view name(key);
    if (name == "Name" || name == "Description") {
      const char* text = nullptr;
      if (sd_bus_message_read(reply, "v", "s", &text) <= 0) return false;
      (name == "Name" ? properties->name : properties->description) = text;
    } else if (name == "ChildCount") {
      if (sd_bus_message_read(reply, "v", "i", &properties->childCount) <= 0) return false;
    } else if (name == "Attributes") {
      if (sd_bus_message_enter_container(reply, 'v', "a{ss}") <= 0 ||
          !readStringMap(reply, &properties->attributes) ||
          sd_bus_message_exit_container(reply) < 0) {
        return false;
      }
    } else if (sd_bus_message_skip(reply, "v") < 0) {
      return false;
    }
    if (sd_bus_message_exit_container(reply) < 0) return false;
  }
  return r == 0 && sd_bus_message_exit_container(reply) >= 0;
}

bool readRole(sd_bus_message* reply, uint32_t* role) {
  return sd_bus_message_read(reply, "u", role) > 0;
}

bool readStates(sd_bus_message* reply, uint64_t* states) {
  *states = 0;
  if (sd_bus_message_enter_container(reply, 'a', "u") <= 0) return false;
  uint32_t word = 0;
  int r;
  for (unsigned shift = 0; (r = sd_bus_message_read_basic(reply, 'u', &word)) > 0; shift += 32) {
    if (shift < 64) *states |= static_cast<uint64_t>(word) << shift;
  }
  return r == 0 && sd_bus_message_exit_container(reply) >= 0;
}

bool readStringMap(sd_bus_message* reply, std::vector<std::pair<std::string, std::string>>* map) {
  map->clear();
  if (sd_bus_message_enter_container(reply, 'a', "{ss}") <= 0) return false;
  const char *key, *value;
  int r;
  while ((r = sd_bus_message_read(reply, "{ss}", &key, &value)) > 0)
    map->emplace_back(key, value);
  return r == 0 && sd_bus_message_exit_container(reply) >= 0;
}

bool readExtents(sd_bus_message* reply, Rect* extents) {
  int32_t x, y, width, height;
  if (sd_bus_message_read(reply, "(iiii)", &x, &y, &width, &height) <= 0) return false;
  *extents = Rect{double(x), double(y), double(width), double(height)};
  return true;
}

bool readObjectList(sd_bus_message* reply, std::vector<AtspiRef>* objects) {
  objects->clear();
  if (sd_bus_message_enter_container(reply, 'a', "(so)") <= 0) return false;
  AtspiRef object;
  while (readObject(reply, &object))
    objects->push_back(object);
  return sd_bus_message_exit_container(reply) >= 0;
}

bool readSignal(sd_bus_message* message, AtspiSignal* signal) {
  const char* sender = sd_bus_message_get_sender(message);
  const char* path = sd_bus_message_get_path(message);
  const char* member = sd_bus_message_get_member(message);
  const char* detail = nullptr;
  if (!sender || !path || !member || sd_bus_message_read_basic(message, 's', &detail) <= 0) {
    return false;
  }
  *signal = AtspiSignal{sender, path, member, detail};
  return true;
}

}  // namespace mervanto::linuxdesk
