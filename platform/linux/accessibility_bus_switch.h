// The desktop session's accessibility setting (IsEnabled of org.a11y.Status on the
// session bus), which browsers read when they start: turned on before a browser's web
// content is switched on, turned back off only by the process that turned it on, with
// a record file so that the next run turns off what a killed process left on.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace mervanto::linuxdesk {

// The session's accessibility setting, as the switch reads and writes it.
class AccessibilityStatus {
 public:
  virtual ~AccessibilityStatus() = default;
  // The setting; nothing when it cannot be read.
  virtual std::optional<bool> isEnabled() = 0;
  // False when it could not be written.
  virtual bool setEnabled(bool enabled) = 0;
};

// IsEnabled of org.a11y.Status at /org/a11y/bus of org.a11y.Bus on the session bus
// (the accessibility bus's launcher, which keeps it in the user's settings), through
// sd-bus: one short connection per read or write, each given up, connection
// included, after two seconds.
class SessionAccessibilityStatus : public AccessibilityStatus {
 public:
  std::optional<bool> isEnabled() override;
  bool setEnabled(bool enabled) override;
};

// One process, told apart from a later one that reuses its pid by its start time.
struct ProcessIdentity {
  int32_t pid = 0;
  uint64_t startTicks = 0;  // clock ticks since boot, see processStartTicks
  bool operator==(const ProcessIdentity&) const = default;
};

// The record file's JSON form: {"pid":…,"startTicks":…}, the process that turned the
// setting on.
std::string serializeSwitchRecord(const ProcessIdentity& turnedOnBy);
// Nothing unless `text` is an object with an integer "pid" from 1 to 2^31 − 1 and a
// non-negative integer "startTicks"; other members are ignored.
std::optional<ProcessIdentity> parseSwitchRecord(std::string_view text);

// Thread-safe: one lock around each operation.
class AccessibilityBusSwitch {
 public:
  static constexpr char kRecordFileName[] = "mervanto-parleyscope-accessibility.json";
  static constexpr size_t kMaxRecordFileSize = 4096;

  // Keeps its record in `recordDirectory` (the user's private temporary directory;
  // without one nothing is recorded) and trusts only a record file that belongs to
  // `owner` (see readPrivateFile). `self` is this process; `procRoot` is where the
  // process file system is mounted.
  AccessibilityBusSwitch(AccessibilityStatus& status, std::optional<std::string> recordDirectory,
                         ProcessIdentity self, std::string procRoot = "/proc",
                         uid_t owner = ::geteuid());

  // Makes sure the setting is on: when it reads off, calls `whileOff` (the setting
  // then certainly off, nothing changed yet), records this process and turns it on
  // (the record goes again if that fails). Answers whether it is on now.
  bool turnOn(const std::function<void()>& whileOff = {});
  // If this process turned the setting on: turns it off when it is still on (someone
  // else may have turned it off meanwhile; then it stays off) and drops the record.
  // When it cannot be read or turned off, the record stays for the next run.
  void restore();
  // Acts on a record left by another process: when that process no longer runs (no
  // process with its pid and start time), turns the setting off if it is still on and
  // drops the record; a record of a process that still runs is left alone. An
  // undecodable record is dropped without touching the setting.
  void recover();

  // The record file's path, empty without a directory.
  const std::string& recordPath() const { return recordPath_; }

 private:
  std::mutex lock_;
  AccessibilityStatus& status_;
  const std::string recordPath_;
  const ProcessIdentity self_;
  const std::string procRoot_;
  const uid_t owner_;
  bool turnedOn_ = false;
};

// This process, as AccessibilityBusSwitch records it.
ProcessIdentity thisProcess();

}  // namespace mervanto::linuxdesk
