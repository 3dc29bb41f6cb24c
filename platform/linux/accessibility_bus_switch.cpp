// The session's accessibility setting: turned on for browsers, restored by whoever
// turned it on, recovered from a record after a killed run.
#include "platform/linux/accessibility_bus_switch.h"

#include <systemd/sd-bus.h>

#include <limits>

#include <nlohmann/json.hpp>

#include "platform/files.h"
#include "platform/linux/dbus_connection.h"
#include "platform/private_file.h"
#include "platform/process_start.h"

namespace mervanto::linuxdesk {
namespace {

constexpr char kService[] = "org.a11y.Bus";
constexpr char kPath[] = "/org/a11y/bus";
constexpr char kInterface[] = "org.a11y.Status";
constexpr char kProperty[] = "IsEnabled";
// Each read or write of the setting, from connecting to the answer; also at exit,
// where a session bus or a launcher that does not answer must not hold the exit up.
constexpr double kOperationSeconds = 2;

}  // namespace

std::optional<bool> SessionAccessibilityStatus::isEnabled() {
  DBusDeadline deadline(kOperationSeconds);
  DBusConnection session = openSessionBus(deadline, kOperationSeconds);
  if (!session) return std::nullopt;
  sd_bus_message* call = nullptr;
  sd_bus_message* reply = nullptr;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  int value = 0;
  int r = sd_bus_message_new_method_call(session.get(), &call, kService, kPath,
                                         "org.freedesktop.DBus.Properties", "Get");
  if (r >= 0) r = sd_bus_message_append(call, "ss", kInterface, kProperty);
  if (r >= 0) r = callBy(session.get(), call, deadline, &error, &reply);
  if (r >= 0) r = sd_bus_message_read(reply, "v", "b", &value);
  sd_bus_error_free(&error);
  sd_bus_message_unref(reply);
  sd_bus_message_unref(call);
  if (r <= 0) return std::nullopt;
  return value != 0;
}

bool SessionAccessibilityStatus::setEnabled(bool enabled) {
  DBusDeadline deadline(kOperationSeconds);
  DBusConnection session = openSessionBus(deadline, kOperationSeconds);
  if (!session) return false;
  sd_bus_message* call = nullptr;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  int r = sd_bus_message_new_method_call(session.get(), &call, kService, kPath,
                                         "org.freedesktop.DBus.Properties", "Set");
  if (r >= 0) {
    r = sd_bus_message_append(call, "ssv", kInterface, kProperty, "b", static_cast<int>(enabled));
  }
  if (r >= 0) r = callBy(session.get(), call, deadline, &error, nullptr);
  sd_bus_error_free(&error);
  sd_bus_message_unref(call);
  return r >= 0;
}

std::string serializeSwitchRecord(const ProcessIdentity& turnedOnBy) {
  return nlohmann::json{{"pid", turnedOnBy.pid}, {"startTicks", turnedOnBy.startTicks}}.dump();
}

std::optional<ProcessIdentity> parseSwitchRecord(std::string_view text) {
  nlohmann::json object = nlohmann::json::parse(text, nullptr, false);
  if (!object.is_object()) return std::nullopt;
  auto pid = object.find("pid");
  auto ticks = object.find("startTicks");
  // Non-negative integers read as unsigned: anything negative is refused with this.
  if (pid == object.end() || !pid->is_number_unsigned() || ticks == object.end() ||
      !ticks->is_number_unsigned()) {
    return std::nullopt;
  }
  uint64_t number = pid->get<uint64_t>();
  if (number < 1 || number > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
    return std::nullopt;
  }
  return ProcessIdentity{static_cast<int32_t>(number), ticks->get<uint64_t>()};
}

AccessibilityBusSwitch::AccessibilityBusSwitch(AccessibilityStatus& status,
                                               std::optional<std::string> recordDirectory,
                                               ProcessIdentity self, std::string procRoot,
                                               uid_t owner)
    : status_(status),
      recordPath_(recordDirectory ? joinPath(*recordDirectory, kRecordFileName) : std::string()),
      self_(self),
      procRoot_(std::move(procRoot)),
      owner_(owner) {}

bool AccessibilityBusSwitch::turnOn(const std::function<void()>& whileOff) {
  std::lock_guard guard(lock_);
  std::optional<bool> enabled = status_.isEnabled();
  if (!enabled) return false;
  if (*enabled) return true;
  if (whileOff) whileOff();
  // Recorded first: a process killed right after turning it on leaves its record.
  bool recorded = turnedOn_;
  if (!recorded && !recordPath_.empty()) {
    writeFileAtomically(recordPath_, serializeSwitchRecord(self_), 0600);
  }
  if (!status_.setEnabled(true)) {
    if (!recorded && !recordPath_.empty()) removeFile(recordPath_);
    return false;
  }
  turnedOn_ = true;
  return true;
}

void AccessibilityBusSwitch::restore() {
  std::lock_guard guard(lock_);
  if (!turnedOn_) return;
  std::optional<bool> enabled = status_.isEnabled();
  if (!enabled || (*enabled && !status_.setEnabled(false))) return;
  turnedOn_ = false;
  if (!recordPath_.empty()) removeFile(recordPath_);
}

void AccessibilityBusSwitch::recover() {
  std::lock_guard guard(lock_);
  if (recordPath_.empty()) return;
  // A file someone else could have written is not ours to act on: as if absent.
  auto text = readPrivateFile(recordPath_, owner_, kMaxRecordFileSize);
  if (!text) return;
  std::optional<ProcessIdentity> record = parseSwitchRecord(*text);
  if (record) {
    // Its process still runs (another monitor, or this one): its setting, its record.
    if (processStartTicks(procRoot_, record->pid) == record->startTicks) return;
    std::optional<bool> enabled = status_.isEnabled();
    if (!enabled || (*enabled && !status_.setEnabled(false))) return;
  }
  removeFile(recordPath_);
}

ProcessIdentity thisProcess() {
  int32_t pid = ::getpid();
  return ProcessIdentity{pid, processStartTicks("/proc", pid).value_or(0)};
}

}  // namespace mervanto::linuxdesk
