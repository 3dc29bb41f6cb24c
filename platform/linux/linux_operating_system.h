// The operating system of the Linux desktop, in the version vocabulary the programs
// ask in.
#pragma once

#include "platform/operating_system.h"

namespace mervanto::linuxdesk {

// Answers 14.2, the first version whose services (system audio capture included)
// the programs ask for by version: on Linux their presence is decided by the
// services themselves (a missing audio server fails the capture), not by a number.
class LinuxOperatingSystem : public OperatingSystem {
 public:
  OperatingSystemVersion operatingSystemVersion() const override { return {14, 2, 0}; }
};

}  // namespace mervanto::linuxdesk
