// The registry of published virtual camera devices: one file in the desktop
// directory that the extension replaces whole and other processes read. A
// registry whose publisher is no longer running is not believed.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mervanto::simdesk {

inline constexpr char kDeviceRegistryFile[] = "camera-devices.json";
inline constexpr char kDeviceRegistryLockFile[] = "camera-devices.lock";

// The four-character transport code of a virtual device ('virt').
inline constexpr uint32_t kVirtualTransportType = 0x76697274;

enum class StreamDirection : int { kSource = 0, kSink = 1 };

struct PublishedStream {
  uint32_t objectID = 0;
  std::string name;
  StreamDirection direction = StreamDirection::kSource;
  std::string streamUID;
  std::string socketPath;  // where the stream's frame channel listens
  bool operator==(const PublishedStream&) const = default;
};

struct PublishedDevice {
  uint32_t objectID = 0;
  std::string name;
  std::string deviceUID;
  std::string modelUID;
  uint32_t transportType = kVirtualTransportType;
  std::vector<PublishedStream> streams;
  bool operator==(const PublishedDevice&) const = default;
};

// A device as its publisher describes it; object ids are given on publishing.
struct DeviceDescription {
  std::string name;
  std::string deviceUID;
  std::string modelUID;
  struct Stream {
    std::string name;
    StreamDirection direction = StreamDirection::kSource;
    std::string streamUID;
    std::string socketPath;
  };
  std::vector<Stream> streams;
};

// The publishing side (the extension). Every instance is one run: its object ids
// start from a random base, so they differ from the previous run's. Each change
// rewrites the file atomically under the registry's lock.
class DeviceRegistryPublisher {
 public:
  explicit DeviceRegistryPublisher(std::string desktopDirectory);

  // Publishes (or replaces, keyed by device UID, with new object ids) a device;
  // answers it as published, or nothing when the registry could not be written.
  std::optional<PublishedDevice> add(const DeviceDescription& description);
  // Withdraws the device of `deviceUID`; false when the registry could not be written.
  bool remove(const std::string& deviceUID);
  const std::vector<PublishedDevice>& devices() const { return devices_; }

 private:
  bool write();

  std::string desktopDirectory_;
  uint32_t nextObjectID_;
  std::vector<PublishedDevice> devices_;
};

// The devices of the registry in `desktopDirectory`: none when the file is
// missing or unreadable, or when its publisher (pid and process start time) is
// no longer running.
std::vector<PublishedDevice> readPublishedDevices(const std::string& desktopDirectory);

}  // namespace mervanto::simdesk
