// The device registry file: JSON with the publisher's identity and its devices,
// replaced atomically under an advisory lock.
#include "platform/simdesk/device_registry.h"

#include <sys/stat.h>
#include <unistd.h>

#include <random>

#include <nlohmann/json.hpp>

#include "platform/files.h"
#include "platform/json_depth.h"
#include "platform/process_start.h"

namespace mervanto::simdesk {
namespace {

using nlohmann::json;

// Publishes one run's devices as a JSON document and reads them back in other processes. The
// publisher keeps its list in memory; add() and remove() change that list, have write() replace
// the whole file, and put the old list back if that fails. The document carries the publisher's
// pid and start time, which the reader checks against /proc before it looks at a device. The
// converters to and from JSON are pairs, so a field added to one side has to be added to the
// other.
std::string fourCharacterCode(uint32_t code) {
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8)
    text.push_back(char((code >> shift) & 0xff));
  return text;
}

std::optional<uint32_t> fromFourCharacterCode(const std::string& text) {
  if (text.size() != 4) return std::nullopt;
  uint32_t code = 0;
  // The cast to uint8_t keeps a char of 0x80 or more from being sign-extended, which would
  // overwrite the bytes already shifted up.
  for (char c : text)
    code = (code << 8) | uint8_t(c);
  return code;
}

// A base far from 0 and from the top, so that a run's ids never wrap; two runs
// share a base with a chance of one in about 2^31.
uint32_t randomObjectIDBase() {
  std::random_device random;
  std::uniform_int_distribution<uint32_t> pick(0x1000, 0x7fff0000);
  return pick(random);
}

json streamJson(const PublishedStream& stream) {
  return {{"objectID", stream.objectID},
          {"name", stream.name},
          {"direction", int(stream.direction)},
          {"streamUID", stream.streamUID},
          {"socketPath", stream.socketPath}};
}

json deviceJson(const PublishedDevice& device) {
  json streams = json::array();
  for (const auto& stream : device.streams)
    streams.push_back(streamJson(stream));
  return {{"objectID", device.objectID},
          {"name", device.name},
          {"deviceUID", device.deviceUID},
          {"modelUID", device.modelUID},
          {"transportType", fourCharacterCode(device.transportType)},
          {"streams", streams}};
}

// Throws nlohmann's exceptions on a malformed entry; caught by the reader.
PublishedDevice deviceFromJson(const json& entry) {
  PublishedDevice device;
  device.objectID = entry.at("objectID").get<uint32_t>();
  device.name = entry.at("name").get<std::string>();
  device.deviceUID = entry.at("deviceUID").get<std::string>();
  device.modelUID = entry.at("modelUID").get<std::string>();
  auto transport = fromFourCharacterCode(entry.at("transportType").get<std::string>());
  // Thrown as one of the library's own exceptions so that the reader's single catch of
  // json::exception covers it too.
  if (!transport) throw json::other_error::create(501, "bad transport type", nullptr);
  device.transportType = *transport;
  for (const auto& item : entry.at("streams")) {
    PublishedStream stream;
    stream.objectID = item.at("objectID").get<uint32_t>();
    stream.name = item.at("name").get<std::string>();
    int direction = item.at("direction").get<int>();
    // Checked before the cast, since converting another int would give a StreamDirection that is
    // neither source nor sink.
    if (direction != 0 && direction != 1) {
      throw json::other_error::create(501, "bad direction", nullptr);
    }
    stream.direction = StreamDirection(direction);
    stream.streamUID = item.at("streamUID").get<std::string>();
    stream.socketPath = item.at("socketPath").get<std::string>();
    device.streams.push_back(std::move(stream));
  }
  return device;
}

}  // namespace

DeviceRegistryPublisher::DeviceRegistryPublisher(std::string desktopDirectory)
    : desktopDirectory_(std::move(desktopDirectory)), nextObjectID_(randomObjectIDBase()) {}

std::optional<PublishedDevice> DeviceRegistryPublisher::add(const DeviceDescription& description) {
  PublishedDevice device;
  // The device takes the first id and its streams the following ones: from 5000, a device with two
  // streams uses 5000, 5001 and 5002, and the next starts at 5003. Ids spent on a failed write are
  // not given back.
  device.objectID = nextObjectID_++;
  device.name = description.name;
  device.deviceUID = description.deviceUID;
  device.modelUID = description.modelUID;
  for (const auto& stream : description.streams) {
    device.streams.push_back(PublishedStream{nextObjectID_++, stream.name, stream.direction,
                                             stream.streamUID, stream.socketPath});
  }
  // The copy lets a failed write restore the list, so devices() does not show a device the file
  // lacks.
  auto previous = devices_;
  // A device published again loses its old place and goes to the end of the list.
  std::erase_if(devices_, [&](const auto& d) { return d.deviceUID == device.deviceUID; });
  devices_.push_back(device);
  if (!write()) {
    devices_ = std::move(previous);
    return std::nullopt;
  }
  return device;
}

// An unknown UID is no failure: the list stays as it was, the file is rewritten, and the answer is
// true.
bool DeviceRegistryPublisher::remove(const std::string& deviceUID) {
  auto previous = devices_;
  std::erase_if(devices_, [&](const auto& d) { return d.deviceUID == deviceUID; });
  if (!write()) {
    devices_ = std::move(previous);
    return false;
  }
  return true;
}

bool DeviceRegistryPublisher::write() {
  if (::mkdir(desktopDirectory_.c_str(), 0700) != 0 && errno != EEXIST) return false;
  // The directory has to exist first because the lock file lives in it. The lock is held until the
  // function returns, so it covers the replacement below.
  auto lock = FileLock::acquire(joinPath(desktopDirectory_, kDeviceRegistryLockFile));
  if (!lock) return false;
  pid_t pid = ::getpid();
  json devices = json::array();
  // The file gets this instance's devices alone; what another publisher wrote there before is
  // replaced, not merged.
  for (const auto& device : devices_)
    devices.push_back(deviceJson(device));
  json document = {
      {"publisher", {{"pid", pid}, {"startTime", processStartTicks("/proc", pid).value_or(0)}}},
      {"devices", devices}};
  return writeFileAtomically(joinPath(desktopDirectory_, kDeviceRegistryFile),
                             document.dump(2) + "\n", 0644);
}

std::vector<PublishedDevice> readPublishedDevices(const std::string& desktopDirectory) {
  auto text = readRegularFile(joinPath(desktopDirectory, kDeviceRegistryFile), kSettingsFileLimit);
  if (!text) return {};
  json document = parseJsonWithin<json>(*text);
  if (!document.is_object()) return {};
  try {
    const auto& publisher = document.at("publisher");
    auto pid = publisher.at("pid").get<pid_t>();
    auto startTime = publisher.at("startTime").get<uint64_t>();
    // The system may give an ended publisher's pid to a new process, so the pid alone proves
    // nothing; the start time tells the two apart.
    auto running = processStartTicks("/proc", pid);
    if (!running || *running != startTime) return {};
    std::vector<PublishedDevice> devices;
    // One malformed entry empties the whole answer: the exception leaves the loop and the devices
    // already read go with the vector.
    for (const auto& entry : document.at("devices"))
      devices.push_back(deviceFromJson(entry));
    return devices;
  } catch (const json::exception&) {
    return {};
  }
}

}  // namespace mervanto::simdesk
