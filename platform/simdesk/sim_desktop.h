// The simulated desktop as the programs see it: accessibility, the window list and
// the running applications, answered from the files of a desktop directory and
// re-read when those files change.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/accessibility.h"
#include "platform/clock.h"
#include "platform/simdesk/desktop_model.h"
#include "platform/simdesk/switch_file.h"
#include "platform/window_server.h"
#include "platform/workspace.h"

namespace mervanto::simdesk {

// The accessibility calls a desktop has answered, by kind: what a program costs the
// applications it reads, whatever each call's time.
struct AccessibilityCallCounts {
  uint64_t multipleReads = 0;  // copyMultipleAttributeValues
  uint64_t singleReads = 0;    // copyAttributeValue
  uint64_t writes = 0;         // setAttributeValue
  uint64_t total() const { return multipleReads + singleReads + writes; }
  bool operator==(const AccessibilityCallCounts&) const = default;
};

// Thread-safe: the model is guarded by locks that are never held while a call's
// cost or delay is spent on the clock. An attribute read takes only the lock of its
// application's shard (by pid), so that threads reading different applications, as
// real applications answer, neither wait for one another nor share a cache line;
// loading, switch writes and settings take every shard's lock.
//
// The files are checked for changes (by stamp, without reading) only in the
// top-level calls: isProcessTrusted, application, runningApplications,
// runningApplication and copyWindowList. A change of the desktop file or a tree
// file loads a new generation; elements of an earlier generation then fail with
// kAXErrorInvalidUIElement. A file that fails to load leaves the last good state.
class SimDesktop : public Accessibility, public WindowServer, public Workspace {
 public:
  // The system's messaging timeout until a program sets its own.
  static constexpr double kDefaultMessagingTimeout = 6.0;

  SimDesktop(std::string directory, const Clock& clock);

  const std::string& directory() const { return directory_; }
  // Every accessibility call made on this object so far, failed ones included.
  AccessibilityCallCounts callCounts() const;
  // Why the last load failed, or empty when it succeeded.
  std::string lastLoadError() const;

  // Accessibility.
  bool isProcessTrusted() override;
  void setMessagingTimeout(double seconds) override;
  AXElement application(int32_t pid) override;
  AXError copyMultipleAttributeValues(const AXElement& element,
                                      const std::vector<std::string>& names,
                                      AXValue* reply) override;
  AXError copyAttributeValue(const AXElement& element, const std::string& name,
                             AXValue* value) override;
  AXError setAttributeValue(const AXElement& element, const std::string& name, bool value) override;

  // WindowServer.
  std::optional<std::vector<WindowListEntry>> copyWindowList(uint32_t options) override;

  // Workspace.
  std::vector<RunningApplication> runningApplications() override;
  std::optional<RunningApplication> runningApplication(int32_t pid) override;

 private:
  // The element a reference names, once checked against the current model.
  struct Target {
    const ModelApplication* app = nullptr;
    const ModelNode* node = nullptr;  // null for the application element
  };

  void refreshLocked();
  AXError resolveLocked(const AXElement& element, Target* target) const;
  // What an attribute name reads, worked out once per distinct request.
  struct NameMeaning {
    std::optional<NodeAttribute> attribute;
    bool children = false;
  };
  // What `name` reads; `attribute` is the node attribute it names, when already known.
  static NameMeaning meaningOf(std::string_view name, std::optional<NodeAttribute> attribute) {
    return NameMeaning{attribute, name == "AXChildren"};
  }
  static NameMeaning meaningOf(std::string_view name) {
    return meaningOf(name, nodeAttributeNamed(name));
  }
  // Stores one attribute of a resolved target in `slot`; a missing one is an
  // AXSlotError. Reads only, as do the two below: it runs under one shard's lock.
  void readLocked(const Target& target, std::string_view name, const NameMeaning& meaning,
                  AXValue& slot);
  std::optional<bool> switchValueLocked(const ModelApplication& app, const std::string& name) const;
  bool webContentShownLocked(const ModelApplication& app) const;
  AXList windowElementsLocked(const ModelApplication& app);
  AXElement nodeElement(const ModelApplication& app, uint32_t node);
  // One accessibility call on `element`: resolves it and runs body(target,
  // answersInTime) under the lock of the element's shard, or of every shard when
  // `changes` (the call changes the desktop), then spends the call's time outside
  // the lock and answers the final status (-25204 when the call outlasts the
  // messaging timeout).
  template <bool changes, typename Body>
  AXError call(const AXElement& element, Body body);
  // The error an element's fault makes every read fail with, if any.
  static std::optional<AXError> faultError(const Target& target);
  // Time one call on `target` takes: the call cost plus the element's delay.
  double waitLocked(const Target& target) const;
  // Spends `wait` (at most the timeout) for a call on `pid` and answers the call's
  // final status.
  AXError settle(int32_t pid, double wait, double timeout, AXError status) const;

  const std::string directory_;
  const Clock& clock_;

  // The calls of one application share a shard: its lock, and its call counts.
  struct alignas(64) Shard {
    std::mutex mutex;
    std::atomic<uint64_t> multipleReads{0};
    std::atomic<uint64_t> singleReads{0};
    std::atomic<uint64_t> writes{0};
    // How much longer than their cost the shard's calls have slept so far.
    std::atomic<double> overslept{0};
  };
  static constexpr size_t kShards = 8;
  // The last shard is the desktop-wide reads' (the window list), never a process's.
  static constexpr size_t kProcessShards = kShards - 1;
  // Holds every shard's lock, taken in order.
  class Exclusive;
  Shard& shardOf(int32_t pid) const;
  Shard& desktopShard() const { return shards_[kShards - 1]; }
  // Whether a file the model was loaded from changed since (a reload is due).
  bool staleLocked() const;
  // Runs body() with the model current, under `shard`'s lock when nothing changed on
  // disk, else under every shard's lock after reloading.
  template <typename Body>
  auto withCurrentModel(Shard& shard, Body body);
  std::optional<std::vector<WindowListEntry>> windowListLocked(uint32_t options) const;

  mutable std::array<Shard, kShards> shards_;
  // The process each shard belongs to, marked as (pid << 1) | 1; zero while free.
  // Claimed once and kept.
  mutable std::array<std::atomic<int64_t>, kProcessShards> shardOwners_{};
  DesktopModel model_;
  uint32_t generation_ = 1;
  StampedFiles desktopFiles_;
  FileStamp permissionsStamp_;
  FileStamp switchesStamp_;
  Permissions permissions_;
  std::vector<SwitchRecord> switches_;
  std::string loadError_;
  double messagingTimeout_ = kDefaultMessagingTimeout;
};

}  // namespace mervanto::simdesk
