// cameras.json: the physical cameras of a simulated desktop, with parsing and
// atomic saving.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/capture_devices.h"
#include "platform/files.h"

namespace mervanto::simdesk {

inline constexpr char kCamerasFile[] = "cameras.json";

// One physical camera.
struct SimCamera {
  std::string uid;
  std::string name;
  CaptureDeviceType type = CaptureDeviceType::external;
  // The camera system's model identifier; absent: reading it fails.
  std::optional<std::string> modelUID;
  // Four characters; absent: 'bltn' for built-in cameras, 'usb ' for external
  // ones, 'wlss' for Continuity Cameras.
  std::optional<uint32_t> transport;
  // Some process uses the camera ('gone' reads 1).
  bool inUse = false;
  // An unplugged camera is listed nowhere.
  bool plugged = true;
  // The pictures a capture of it delivers: size and rate.
  int width = 1280;
  int height = 720;
  double fps = 30;
  // False: a running capture gets no pictures (the camera has stalled).
  bool delivering = true;
  // Property selector as four characters ("uid ", "muid", "tran", "#stm", "gone",
  // "lnam") to the status every read of it fails with, at either step.
  std::map<std::string, int32_t> failures;
  bool operator==(const SimCamera&) const = default;

  uint32_t transportType() const;
};

struct CamerasDescription {
  // When not 0, both steps of reading the device list fail with this status.
  int32_t listStatus = 0;
  std::vector<SimCamera> cameras;
  bool operator==(const CamerasDescription&) const = default;

  // The camera with `uid`, if any.
  SimCamera* camera(const std::string& uid);
};

// The file's words for the camera types: "builtIn", "external", "continuity".
std::string cameraTypeName(CaptureDeviceType type);
std::optional<CaptureDeviceType> parseCameraType(std::string_view name);

// A four-character code from its text ("usb "), nothing unless four characters;
// and back.
std::optional<uint32_t> parseFourCharacterCode(std::string_view text);
std::string fourCharacterText(uint32_t code);

// Parsing answers nothing on malformed input and then describes the fault in *error.
std::optional<CamerasDescription> parseCameras(std::string_view text, std::string* error);
std::string serializeCameras(const CamerasDescription& cameras);
// A missing file reads as no cameras.
std::optional<CamerasDescription> loadCameras(const std::string& directory, std::string* error);
// Replaces the file atomically.
bool saveCameras(const std::string& directory, const CamerasDescription& cameras);

// cameras.json of one desktop, re-read when its stamp changed: a scenario can plug
// and unplug cameras while a program runs. A file that fails to load leaves the
// last good state. Not thread-safe; its owner serialises.
class CamerasFileWatcher {
 public:
  explicit CamerasFileWatcher(std::string directory) : directory_(std::move(directory)) {}
  const CamerasDescription& current();

 private:
  std::string directory_;
  FileStamp stamp_;
  bool loaded_ = false;
  CamerasDescription cameras_;
};

}  // namespace mervanto::simdesk
