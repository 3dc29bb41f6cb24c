// An X desktop of a test's own: Xvfb on a free display, a private session bus (see
// PrivateSessionBus) and, when asked, openbox as window manager, with private home,
// runtime (0700), configuration, data, cache and state directories and in-memory
// settings, so that nothing a client does touches the user's desktop or settings.
// Every daemon is stopped by its pid and every directory removed.
#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "test-support/private_session_bus.h"

struct xcb_connection_t;

namespace mervanto {

class PrivateXDesktop {
 public:
  static constexpr int kScreenWidth = 1280;
  static constexpr int kScreenHeight = 800;

  // Makes the directories; starts nothing.
  PrivateXDesktop();
  // Stops whatever still runs and removes the directories.
  ~PrivateXDesktop();
  PrivateXDesktop(const PrivateXDesktop&) = delete;
  PrivateXDesktop& operator=(const PrivateXDesktop&) = delete;

  // Starts the X server, the bus and (when `windowManager`) openbox, and waits at most
  // `seconds` until the window manager manages the screen. False, with *error saying
  // why, on failure.
  bool start(bool windowManager, double seconds, std::string* error);
  // Stops every daemon by its pid (window manager, bus, X server): SIGTERM, then
  // SIGKILL after a few seconds.
  void stop();

  // What a client of this desktop needs in its environment: DISPLAY,
  // DBUS_SESSION_BUS_ADDRESS, HOME, XDG_RUNTIME_DIR, XDG_CONFIG_HOME, XDG_DATA_HOME,
  // XDG_CACHE_HOME, XDG_STATE_HOME and GSETTINGS_BACKEND=memory.
  std::map<std::string, std::string> environment() const;
  // ":N", once started.
  const std::string& display() const { return display_; }
  const std::string& root() const { return root_; }
  PrivateSessionBus& bus() { return bus_; }

  // Starts `command` (looked up in PATH) as a client, its output in a log file.
  pid_t spawn(const std::vector<std::string>& command);
  // Ends a process of spawn(): SIGTERM, SIGKILL after a few seconds; reaps it.
  static void end(pid_t pid);
  // Runs `command` as a client to its end (at most `seconds`) and answers its
  // standard output; nothing when it failed or did not end.
  std::optional<std::string> run(const std::vector<std::string>& command, double seconds);

 private:
  std::string root_;
  std::string runtime_;
  PrivateSessionBus bus_;
  std::string display_;
  pid_t server_ = -1;
  pid_t windowManager_ = -1;
  // The connection that made sure the window manager answers, open until stop().
  xcb_connection_t* probeConnection_ = nullptr;
};

}  // namespace mervanto
