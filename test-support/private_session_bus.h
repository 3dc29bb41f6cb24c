// A session bus of a test's own. Its configuration names one service directory, an
// empty one of its own, so that nothing is started by activation (no desktop portal
// mounts anything, no settings daemon writes the user's settings); a test may put
// service files there itself. The daemon is stopped by its pid.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>

namespace mervanto {

class PrivateSessionBus {
 public:
  // Keeps its configuration and service directory in `directory` (made if missing)
  // and listens on the Unix socket `socketPath`. Starts nothing.
  PrivateSessionBus(std::string directory, std::string socketPath);
  // Stops the daemon if it still runs.
  ~PrivateSessionBus();
  PrivateSessionBus(const PrivateSessionBus&) = delete;
  PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

  // Starts the daemon with `environment` added to ours, and waits at most `seconds`
  // for its address. False, with *error saying why, on failure. Makes the calling
  // process a child subreaper, so that the forked daemon can be reaped here.
  bool start(const std::map<std::string, std::string>& environment, double seconds,
             std::string* error);
  // SIGTERM, SIGKILL after a few seconds; reaps the daemon.
  void stop();

  // The bus's address for DBUS_SESSION_BUS_ADDRESS; empty until it has started.
  const std::string& address() const { return address_; }
  pid_t pid() const { return pid_; }
  // The bus's service directory, empty unless a test fills it.
  std::string serviceDirectory() const { return directory_ + "/services"; }

 private:
  std::string directory_;
  std::string socketPath_;
  std::string address_;
  pid_t pid_ = -1;
};

}  // namespace mervanto
