// A PipeWire server of a test's own: a session bus, pipewire and wireplumber in
// private runtime (0700), home, state and configuration directories, configured with
// two null sinks (the first the default) and a virtual microphone, and on request
// its PulseAudio layer. Every daemon is stopped by its pid and every directory
// removed; the user's own server and settings are never touched.
#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "test-support/private_session_bus.h"

namespace mervanto {

class PrivatePipeWire {
 public:
  static constexpr char kSinkName[] = "mervanto-test-sink";
  static constexpr char kSecondSinkName[] = "mervanto-test-sink-2";
  static constexpr char kMicrophoneName[] = "mervanto-test-microphone";

  // How the server's access module treats one program's clients.
  enum class Access {
    // Turned away on connecting (an EACCES error on the core).
    rejected,
    // Held until a session manager grants permissions, which this one never does
    // for them: a sandbox that is denied the audio server.
    restrictedNeverGranted,
  };

  // Makes the directories; starts nothing.
  PrivatePipeWire();
  // Stops whatever still runs and removes the directories.
  ~PrivatePipeWire();
  PrivatePipeWire(const PrivatePipeWire&) = delete;
  PrivatePipeWire& operator=(const PrivatePipeWire&) = delete;

  // Before start(): clients whose command line starts with `executable` (argv[0],
  // as spawned) get `access`. Every other client keeps full access.
  void limitAccess(const std::string& executable, Access access);

  // Before start(): the second sink runs at `rate` (48000 by default), and the
  // graph may switch to it while that sink drives.
  void runSecondSinkAt(int rate);

  // Starts the bus, the server and the session manager and waits at most `seconds`
  // until the sink is the default one. False, with *error saying why, on failure.
  bool start(double seconds, std::string* error);
  // After start(): starts the PulseAudio layer (pipewire-pulse) on this server and
  // waits at most `seconds` for its socket, which environment() names to clients.
  // False, with *error saying why, on failure.
  bool startPulseLayer(double seconds, std::string* error);
  // Whether the PulseAudio layer and its recorder (parec) are installed.
  static bool pulseLayerInstalled();

  // Stops every daemon by its pid: SIGTERM, then SIGKILL after a few seconds.
  void stop();
  // Kills the server at once (SIGKILL) and reaps it.
  void killServer();

  // What a client of this server needs in its environment.
  std::map<std::string, std::string> environment() const;
  const std::string& root() const { return root_; }

  // Starts `command` (looked up in PATH) as a client, its output in a log file.
  pid_t spawn(const std::vector<std::string>& command);
  // Ends a process of spawn(): SIGTERM, SIGKILL after a few seconds; reaps it.
  static void end(pid_t pid);
  // Runs `command` as a client to its end (at most `seconds`) and answers its
  // standard output; nothing when it failed or did not end.
  std::optional<std::string> run(const std::vector<std::string>& command, double seconds);
  // Makes the sink named `name` the default, as a user choosing it does.
  bool chooseDefaultSink(const std::string& name);
  // Makes the whole graph run at `rate`, as a user forcing the rate does.
  bool forceGraphRate(int rate);
  // The server's objects as pw-dump lists them (an empty array when it cannot).
  nlohmann::json dump();

 private:
  std::string root_;
  std::string runtime_;
  int secondSinkRate_ = 48000;
  std::vector<std::string> rejected_;
  std::vector<std::string> restricted_;
  PrivateSessionBus bus_;
  pid_t server_ = -1;
  pid_t sessionManager_ = -1;
  pid_t pulseLayer_ = -1;
};

}  // namespace mervanto
