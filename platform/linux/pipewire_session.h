// One connection to the PipeWire server with a loop thread of its own: connecting,
// round trips, the nodes the server lists, and noticing that the server has gone.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

struct pw_thread_loop;
struct pw_context;
struct pw_core;
struct pw_registry;

namespace mervanto::linuxdesk {

// How a connection attempt ended.
enum class ConnectOutcome {
  connected,
  // The server is there but does not let us in: it turned us away (EACCES, EPERM)
  // or holds us without permissions (no answer while connected).
  refused,
  // No server answers.
  unreachable,
};

// What the registry says of one node.
struct PipeWireNode {
  uint32_t id = 0;
  std::string name;
  std::string mediaClass;
  bool operator==(const PipeWireNode&) const = default;
};

// Holds the loop lock of a session for its scope. Every call into the PipeWire
// objects of a session holds it; the session's callbacks run with it held.
class LoopLock {
 public:
  explicit LoopLock(pw_thread_loop* loop);
  ~LoopLock();
  LoopLock(const LoopLock&) = delete;
  LoopLock& operator=(const LoopLock&) = delete;

 private:
  pw_thread_loop* loop_;
};

class PipeWireSession {
 public:
  // Connects as `clientName`, then waits at most `seconds` for the server's first
  // answer, so that the node list is complete. Answers nothing on failure, with
  // *outcome saying why.
  static std::unique_ptr<PipeWireSession> connect(const std::string& clientName, double seconds,
                                                  ConnectOutcome* outcome);
  // Disconnects (the server then drops every object the connection made) and stops
  // the loop thread. Must not run on the loop thread.
  ~PipeWireSession();
  PipeWireSession(const PipeWireSession&) = delete;
  PipeWireSession& operator=(const PipeWireSession&) = delete;

  // Waits at most `seconds` for the server to answer a round trip; false when it
  // did not or the server has gone. Takes the loop lock itself.
  bool roundTrip(double seconds);

  // Whether some node's media class starts with `prefix` ("Audio/Sink").
  bool hasNodeOfClass(const std::string& prefix);

  // Whether the server has gone (the connection broke).
  bool lost();
  // Called once, on the loop thread, when the server goes. Set before it can happen.
  void onLost(std::function<void()> handler);

  pw_thread_loop* loop() const { return loop_; }
  // Only under the loop lock.
  pw_core* core() const { return core_; }

 private:
  struct Callbacks;
  struct Hooks;
  PipeWireSession();
  void markLost();

  pw_thread_loop* loop_ = nullptr;
  pw_context* context_ = nullptr;
  pw_core* core_ = nullptr;
  pw_registry* registry_ = nullptr;
  std::unique_ptr<Hooks> hooks_;
  // Under the loop lock.
  std::map<uint32_t, PipeWireNode> nodes_;
  int pendingSync_ = -1;
  bool synced_ = false;
  bool lost_ = false;
  std::function<void()> lostHandler_;
};

}  // namespace mervanto::linuxdesk
