// Permission answers from what the PipeWire server lets us see.
#include "platform/linux/pipewire_preflight.h"

#include "platform/linux/pipewire_audio_hardware.h"
#include "platform/linux/pipewire_session.h"

namespace mervanto::linuxdesk {

namespace {

constexpr int32_t kGranted = 0;
constexpr int32_t kDenied = 1;
constexpr int32_t kUndecided = 2;

}  // namespace

PermissionPreflight pipeWirePermissionPreflight() {
  return [](const std::string& service, const void*) -> int32_t {
    const char* nodeClass = service == kTCCServiceAudioCapture ? "Audio/Sink"
                            : service == kTCCServiceMicrophone ? "Audio/Source"
                                                               : nullptr;
    if (nodeClass == nullptr) return kUndecided;
    ConnectOutcome outcome = ConnectOutcome::unreachable;
    auto session = PipeWireSession::connect("Mervanto permission check", kConnectSeconds, &outcome);
    if (!session) return outcome == ConnectOutcome::refused ? kDenied : kUndecided;
    return session->hasNodeOfClass(nodeClass) ? kGranted : kUndecided;
  };
}

}  // namespace mervanto::linuxdesk
