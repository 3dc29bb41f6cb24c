// The one line that tells the user a browser cannot be read because it started while
// the desktop's accessibility was off, and what to do about it: once per browser
// process, however often the browser is asked.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace mervanto::linuxdesk {

// "<program> (pid <pid>) cannot be read: it started while desktop accessibility was
// off; restart it, or start it with --force-renderer-accessibility", with a line feed.
std::string unreadableBrowserLine(std::string_view program, int32_t pid);

// Whether a browser that is not on the accessibility bus started before accessibility
// was on: when it started at or after `accessibleSince` (ticks since boot) it is still
// joining the bus, and when accessibility is not on (nothing) it cannot join.
bool startedBeforeAccessibility(uint64_t startTicks, std::optional<uint64_t> accessibleSince);

// Whether a browser was started so that it joins the accessibility bus whatever the
// session's setting: ACCESSIBILITY_ENABLED=1 among its environment's entries or
// --force-renderer-accessibility among its arguments (both NUL-separated, as /proc
// gives them; arguments are also taken apart at spaces, as a browser may rewrite its
// command line as one string).
bool startsAccessible(std::string_view environment, std::string_view commandLine);

// Not thread-safe: its owner serialises the calls.
class UnreadableBrowserNotice {
 public:
  // Receives each line, line feed included.
  using Sink = std::function<void(std::string_view line)>;

  // `sink` defaults to standard error; `procRoot` is where the process file system is
  // mounted.
  explicit UnreadableBrowserNotice(Sink sink = {}, std::string procRoot = "/proc");

  // Browser `pid` is not on the accessibility bus: writes its line unless it is still
  // joining (it started after accessibility was on, see startedBeforeAccessibility, or
  // so that it joins anyway, see startsAccessible), the process has gone, or the line
  // was written for this process already.
  void browserNotOnBus(int32_t pid, std::optional<uint64_t> accessibleSince);

 private:
  Sink sink_;
  std::string procRoot_;
  std::set<std::pair<int32_t, uint64_t>> told_;  // pid and start ticks
};

}  // namespace mervanto::linuxdesk
