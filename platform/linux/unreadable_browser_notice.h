// The one line that tells the user a browser cannot be read because it started while
// the desktop's accessibility was off, and what to do about it: once per browser
// process, however often the browser is asked, and only when it is certainly so.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mervanto::linuxdesk {

// "<program> (pid <pid>) cannot be read: it started while desktop accessibility was
// off; restart it, or start it with --force-renderer-accessibility", with a line feed.
std::string unreadableBrowserLine(std::string_view program, int32_t pid);

// Whether a browser was started so that it joins the accessibility bus whatever the
// session's setting: ACCESSIBILITY_ENABLED=1 among its environment's entries or
// --force-renderer-accessibility among its arguments (both NUL-separated, as /proc
// gives them; arguments are also taken apart at spaces, as a browser may rewrite its
// command line as one string).
bool startsAccessible(std::string_view environment, std::string_view commandLine);

// A browser decides whether it joins the accessibility bus as it starts, from the
// session's setting (or its environment and arguments, see startsAccessible), before
// it shows its first window. So a browser that is not on the bus is certainly one
// that started while accessibility was off when it showed a window at a moment the
// setting was off: a browser that is still starting, or that started before the
// setting was seen off but had not decided yet, or that started while the setting was
// on (which this process may not have seen happen), joins the bus by itself.
//
// Not thread-safe: its owner serialises the calls.
class UnreadableBrowserNotice {
 public:
  // Receives each line, line feed included.
  using Sink = std::function<void(std::string_view line)>;

  // `sink` defaults to standard error; `procRoot` is where the process file system is
  // mounted.
  explicit UnreadableBrowserNotice(Sink sink = {}, std::string procRoot = "/proc");

  // The session's setting reads off, and `windowOwners` are the processes that show a
  // window on the user's display now: each has decided how it runs.
  void settingOff(const std::vector<int32_t>& windowOwners);

  // Browser `pid` is not on the accessibility bus: writes its line when this process
  // showed a window while the setting was off (see settingOff) and was not started
  // so that it joins anyway (startsAccessible), once per process. Nothing for a
  // process that has gone or is another one than the one seen then.
  void browserNotOnBus(int32_t pid);

 private:
  Sink sink_;
  std::string procRoot_;
  // Pid and start ticks: of the processes that showed a window while the setting was
  // off, and of those told about.
  std::set<std::pair<int32_t, uint64_t>> decidedWhileOff_;
  std::set<std::pair<int32_t, uint64_t>> told_;
};

}  // namespace mervanto::linuxdesk
