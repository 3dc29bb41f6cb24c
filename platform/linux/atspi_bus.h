// A connection to the desktop's accessibility bus (AT-SPI over D-Bus, through
// sd-bus): single calls, many calls in flight at once, and the replies the
// accessibility service reads, decoded into plain values.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/ax_value.h"
#include "platform/geometry.h"

struct sd_bus;
struct sd_bus_message;

namespace mervanto::linuxdesk {

// An AT-SPI object: the bus name of its application's connection and its path.
struct AtspiRef {
  std::string busName;
  std::string path;
  bool operator==(const AtspiRef&) const = default;
};

// One method call on an object, with its one argument if it has one.
struct AtspiCall {
  using Argument = std::variant<std::monostate, uint32_t, std::string>;
  std::string destination;
  std::string path;
  const char* interface = nullptr;
  const char* member = nullptr;
  Argument argument;
};

// The properties of org.a11y.atspi.Accessible that the service reads in one call.
struct AtspiProperties {
  std::string name;
  std::string description;
  int32_t childCount = 0;
  std::vector<std::pair<std::string, std::string>> attributes;
};

// An AT-SPI object event as it reached the connection: the sending application's
// connection, the object's path, the event's member of org.a11y.atspi.Event.Object
// ("ChildrenChanged", "PropertyChange", …) and its detail ("add", "accessible-name", …).
struct AtspiSignal {
  std::string sender;
  std::string path;
  std::string member;
  std::string detail;
};

// The status a failed call reads as: a call that did not answer in time, or whose
// application has gone, kAXErrorCannotComplete; an object that no longer exists
// (it vanished while being read) kAXErrorInvalidUIElement; anything else
// kAXErrorFailure. `errorName` is the D-Bus error's name.
AXError axErrorOfBusError(std::string_view errorName);

class AtspiBus {
 public:
  // Reads one reply; false when it does not have the expected shape.
  using Reader = std::function<bool(sd_bus_message* reply)>;

  // The accessibility bus of this session: AT_SPI_BUS_ADDRESS when set, else the
  // address the session bus's org.a11y.Bus service gives. Null, with *error saying
  // why, when there is none or it does not answer: the session bus, the service and
  // the accessibility bus together have two seconds.
  static std::unique_ptr<AtspiBus> connect(std::string* error);
  ~AtspiBus();
  AtspiBus(const AtspiBus&) = delete;
  AtspiBus& operator=(const AtspiBus&) = delete;

  // Every later call fails with kAXErrorCannotComplete when it has not been answered
  // after `seconds` (kDefaultTimeoutSeconds until then, and for 0).
  void setTimeout(double seconds);
  static constexpr double kDefaultTimeoutSeconds = 6;

  // One call, waiting for its reply, which `read` decodes.
  AXError call(const AtspiCall& call, const Reader& read);
  // Many calls, at most `inFlight` of them awaiting their replies at once; reply i
  // goes to read(i, reply). Answers one status per call.
  std::vector<AXError> callAll(const std::vector<AtspiCall>& calls,
                               const std::function<bool(size_t, sd_bus_message*)>& read,
                               size_t inFlight = kInFlight);

  // A call of a pipeline and what to do with its outcome: the reply, or null with
  // the status of a failed call. The handler may add calls to the pipeline.
  struct QueuedCall {
    AtspiCall call;
    std::function<void(AXError status, sd_bus_message* reply)> handle;
  };
  // Sends the calls of `queue` in order, at most `inFlight` awaiting replies at once,
  // until the queue is empty and every reply has been handled. Calls added by
  // handlers are sent in their turn. A broken connection fails the calls still
  // awaiting and those queued with kAXErrorCannotComplete.
  void pipeline(std::deque<QueuedCall>& queue, size_t inFlight = kInFlight);

  static constexpr size_t kInFlight = 128;

  // Has `onSignal` called with every object event signal that matches one of
  // `matchRules` (D-Bus match rules), and asks the registry to have the applications
  // send `events` ("object:children-changed", …). Signals are handled while calls
  // are, or by dispatchSignals. False when the bus or the registry did not take them all.
  bool listen(const std::vector<const char*>& matchRules, const std::vector<const char*>& events,
              std::function<void(const AtspiSignal&)> onSignal);
  // Handles the signals that have arrived.
  void dispatchSignals();

  // The processes of connections on the bus, as the bus daemon saw them connect, in
  // the order of `busNames` (nothing for a name that has gone), asked all at once.
  std::vector<std::optional<int32_t>> processesOf(const std::vector<std::string>& busNames);

 private:
  explicit AtspiBus(sd_bus* bus) : bus_(bus) {}
  sd_bus* bus_;
  uint64_t timeoutMicroseconds_ = static_cast<uint64_t>(kDefaultTimeoutSeconds * 1e6);
  std::function<void(const AtspiSignal&)> onSignal_;
};

// Decoders of replies; each answers false for a reply of another shape.
// Properties.GetAll of org.a11y.atspi.Accessible.
bool readAccessibleProperties(sd_bus_message* reply, AtspiProperties* properties);
bool readRole(sd_bus_message* reply, uint32_t* role);
// GetState: the state set's words, low first, as one 64-bit set.
bool readStates(sd_bus_message* reply, uint64_t* states);
bool readStringMap(sd_bus_message* reply, std::vector<std::pair<std::string, std::string>>* map);
bool readExtents(sd_bus_message* reply, Rect* extents);
bool readObjectList(sd_bus_message* reply, std::vector<AtspiRef>* objects);
// An object event signal (sender, path, member and the detail of its arguments).
bool readSignal(sd_bus_message* signal, AtspiSignal* event);

}  // namespace mervanto::linuxdesk
