// The running operating system's version.
#pragma once

#include <cstdint>
#include <tuple>

namespace mervanto {

struct OperatingSystemVersion {
  int64_t majorVersion = 0;
  int64_t minorVersion = 0;
  int64_t patchVersion = 0;
  bool operator==(const OperatingSystemVersion&) const = default;
};

class OperatingSystem {
 public:
  virtual ~OperatingSystem() = default;
  virtual OperatingSystemVersion operatingSystemVersion() const = 0;

  // Whether the running system is `version` or later.
  bool isOperatingSystemAtLeastVersion(const OperatingSystemVersion& version) const {
    // Read once into a local, since std::tie binds references and cannot take a temporary's
    // members.
    OperatingSystemVersion running = operatingSystemVersion();
    // The first differing part decides: running 14.0.0 passes for 13.6.1 although 0 is below 6,
    // and an equal version passes too.
    return std::tie(running.majorVersion, running.minorVersion, running.patchVersion) >=
           std::tie(version.majorVersion, version.minorVersion, version.patchVersion);
  }
};

}  // namespace mervanto
