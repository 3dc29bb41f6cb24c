// One app reading a virtual camera's source stream, as the helper is told of it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/camera_extension_host.h"
#include "platform/code_signing.h"
#include "platform/plist_value.h"

namespace mervanto {

struct SourceConsumer {
  // The client's signing identifier, or "pid.<pid>" when none is known.
  std::string identity;
  int32_t pid = 0;

  // The identity is the host's signing identifier for the client, else the one the
  // code signing services find for its process, else "pid.<pid>".
  static SourceConsumer of(const CameraExtensionClient& client, CodeSigning& codeSigning);

  // {"id": identity, "pid": pid}, as stored in the shared defaults.
  PlistValue plist() const;

  bool operator==(const SourceConsumer&) const = default;
};

}  // namespace mervanto
