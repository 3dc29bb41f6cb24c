// The permission preflight of the Linux desktop, answered by the PipeWire server.
#pragma once

#include "platform/permission_preflight.h"

namespace mervanto::linuxdesk {

// Each call connects afresh and answers, for system audio, 0 when the server has an
// audio sink to capture and, for the microphone, 0 when it has an audio source; 1
// when the server refuses us (ConnectOutcome::refused: turned away, or held without
// permissions); 2 (undecided) when there is no such node yet, no server answers, or
// for any other service.
PermissionPreflight pipeWirePermissionPreflight();

}  // namespace mervanto::linuxdesk
