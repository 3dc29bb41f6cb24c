// What the applications announced about their objects between two reads: the AT-SPI
// object events that make a kept copy of an application's objects stale, collected
// per application until its next read takes them.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/linux/atspi_bus.h"

namespace mervanto::linuxdesk {

// The objects of one application whose copy is stale, by path.
struct AtspiChanges {
  // Children added, removed or reordered ("object:children-changed").
  std::unordered_set<std::string> children;
  // Name, description, role or another property ("object:property-change").
  std::unordered_set<std::string> properties;
  // Gone ("object:state-changed:defunct"): their parents' children changed, which a
  // browser does not always announce (a web view whose document a page load replaced).
  std::unordered_set<std::string> vanished;
  // More changes came than the log keeps: nothing of the copy can be trusted.
  bool overflowed = false;
};

class AtspiChangeLog {
 public:
  // The events the log understands: the bus's match rules of their signals, and the
  // registry's event names that make the applications send them.
  static const std::vector<const char*>& matchRules();
  static const std::vector<const char*>& events();

  // Changes kept per application before its copy counts as lost: an application
  // read rarely, or one that changes wholesale, is read afresh instead.
  static constexpr size_t kLimit = 20000;

  // Records one event; events of other members are ignored.
  void record(const AtspiSignal& signal);
  // The changes the application on `busName` announced since the last take, which
  // forgets them.
  AtspiChanges take(const std::string& busName);

 private:
  struct Pending {
    AtspiChanges changes;
    size_t count = 0;
  };
  std::unordered_map<std::string, Pending> pending_;  // by bus name
};

}  // namespace mervanto::linuxdesk
