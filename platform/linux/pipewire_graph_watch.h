// Follows the nodes, clients and links of a PipeWire session's registry, binding the
// input streams and the clients to learn their full properties.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "platform/linux/audio_input_streams.h"
#include "platform/linux/pipewire_session.h"

struct pw_registry;

namespace mervanto::linuxdesk {

class PipeWireGraphWatch {
 public:
  // Starts listening on `session`, which must outlive the watch.
  explicit PipeWireGraphWatch(PipeWireSession& session);
  // Unbinds everything; the session's loop must still run.
  ~PipeWireGraphWatch();
  PipeWireGraphWatch(const PipeWireGraphWatch&) = delete;
  PipeWireGraphWatch& operator=(const PipeWireGraphWatch&) = delete;

  // The graph as the server has it now: two round trips, the first for the registry
  // entries, the second for the properties of what the first made us bind. Nothing
  // when the server did not answer within `seconds` each or has gone.
  std::optional<PipeWireGraph> current(double seconds);

 private:
  struct Callbacks;
  struct Bound;
  struct RegistryHook;
  PipeWireSession& session_;
  pw_registry* registry_ = nullptr;
  std::unique_ptr<RegistryHook> registryHook_;
  // Under the loop lock.
  PipeWireGraph graph_;
  std::map<uint32_t, PipeWireLink> links_;
  std::map<uint32_t, std::unique_ptr<Bound>> bound_;
};

}  // namespace mervanto::linuxdesk
