// The AT-SPI object events a kept copy follows, collected per application.
#include "platform/linux/atspi_change_log.h"

#include <utility>

namespace mervanto::linuxdesk {

// Sorts incoming object events into sets of object paths, kept per sender, and hands each sender's
// sets over once. record() picks the set from the signal's member and detail and files the path
// under the sender's bus name in pending_. take() moves that entry out and erases it, so the sets,
// the overflow flag and the event count all start again together.
const std::vector<const char*>& AtspiChangeLog::matchRules() {
  static const std::vector<const char*> rules = {
      "type='signal',interface='org.a11y.atspi.Event.Object',member='ChildrenChanged'",
      "type='signal',interface='org.a11y.atspi.Event.Object',member='PropertyChange'",
      // Only this state: the others come by the hundred as focus moves.
      "type='signal',interface='org.a11y.atspi.Event.Object',member='StateChanged',"
      "arg0='defunct'"};
  return rules;
}

const std::vector<const char*>& AtspiChangeLog::events() {
  static const std::vector<const char*> names = {
      "object:children-changed", "object:property-change", "object:state-changed:defunct"};
  return names;
}

void AtspiChangeLog::record(const AtspiSignal& signal) {
  // The set is chosen before pending_ is touched, so an ignored event returns without creating an
  // entry for its sender.
  std::unordered_set<std::string> AtspiChanges::*kind = nullptr;
  if (signal.member == "ChildrenChanged") {
    kind = &AtspiChanges::children;
  } else if (signal.member == "PropertyChange") {
    kind = &AtspiChanges::properties;
  } else if (signal.member == "StateChanged" && signal.detail == "defunct") {
    kind = &AtspiChanges::vanished;
  } else {
    return;
  }
  Pending& pending = pending_[signal.sender];
  if (pending.changes.overflowed) return;
  // Counts events, not distinct paths, so repeats of one path use up the limit too: the 20000th
  // event is still stored, the 20001st drops the sets and leaves only the flag.
  if (++pending.count > kLimit) {
    pending.changes = AtspiChanges();
    pending.changes.overflowed = true;
    return;
  }
  (pending.changes.*kind).insert(signal.path);
}

AtspiChanges AtspiChangeLog::take(const std::string& busName) {
  auto it = pending_.find(busName);
  if (it == pending_.end()) return {};
  AtspiChanges changes = std::move(it->second.changes);
  pending_.erase(it);
  return changes;
}

}  // namespace mervanto::linuxdesk
