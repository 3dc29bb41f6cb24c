// A second process for the cross-process tests of the desktop's services: posts or
// observes notifications, writes shared defaults, or reports its own bundle.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/bundles.h"
#include "platform/files.h"
#include "platform/runtime/dispatch_queue.h"
#include "platform/simdesk/sim_notify_center.h"
#include "platform/simdesk/sim_shared_defaults.h"

namespace {

void say(const std::string& line) {
  (void)mervanto::writeAll(1, line + "\n");
}

}  // namespace

// Usage:
//   services_peer bundle
//   services_peer post DESKTOP NAME
//   services_peer observe DESKTOP NAME     (until standard input ends)
//   services_peer set-keys DESKTOP SUITE PREFIX COUNT
int main(int argc, char** argv) {
  using namespace mervanto;
  std::string command = argc > 1 ? argv[1] : "";
  if (command == "bundle" && argc == 2) {
    auto bundle = ExecutableBundles().mainBundle();
    say(bundle && bundle->bundleIdentifier ? *bundle->bundleIdentifier : "none");
    return 0;
  }
  if (command == "post" && argc == 4) {
    return simdesk::SimNotifyCenter(argv[2]).post(argv[3]) ? 0 : 1;
  }
  if (command == "observe" && argc == 4) {
    simdesk::SimNotifyCenter center(argv[2]);
    SerialQueue queue("com.mervanto.desktop.test.observer");
    auto observation = center.observe(argv[3], queue, [] { say("notified"); });
    if (!observation) return 1;
    say("ready");
    char byte;
    while (::read(0, &byte, 1) > 0) {
    }
    return 0;
  }
  if (command == "set-keys" && argc == 6) {
    auto defaults = simdesk::SimSharedDefaultsSuites(argv[2]).open(argv[3]);
    if (!defaults) return 1;
    long count = std::strtol(argv[5], nullptr, 10);
    for (long i = 0; i < count; ++i) {
      if (!defaults->set(argv[4] + std::to_string(i), PlistValue(int64_t{i}))) return 1;
    }
    return 0;
  }
  std::fputs("usage: services_peer bundle | post | observe | set-keys ...\n", stderr);
  return 2;
}
