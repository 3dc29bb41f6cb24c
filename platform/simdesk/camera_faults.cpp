// Reading and writing camera-faults.json.
#include "platform/simdesk/camera_faults.h"

#include <algorithm>
#include <cctype>

#include <nlohmann/json.hpp>

#include "platform/files.h"
#include "platform/json_depth.h"

namespace mervanto::simdesk {
namespace {

// Reads and writes the lists of cameras the desktop refuses to add or remove, and matches a device
// against such a list. Loading is lenient: an unreadable file or a root that is no object gives
// empty lists, and a bad member costs just itself.
std::string upper(std::string text) {
  // The lambda takes unsigned char because toupper is undefined for negative values other than
  // EOF.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return char(std::toupper(c)); });
  return text;
}

std::vector<std::string> names(const nlohmann::json& object, const char* key) {
  std::vector<std::string> result;
  auto found = object.find(key);
  if (found == object.end() || !found->is_array()) return result;
  for (const auto& item : *found) {
    // Entries that are not strings are skipped, so ["Brio", 5] still yields "Brio".
    if (item.is_string()) result.push_back(item.get<std::string>());
  }
  return result;
}

}  // namespace

CameraFaults loadCameraFaults(const std::string& desktopDirectory) {
  auto text = readRegularFile(joinPath(desktopDirectory, kCameraFaultsFile), kSettingsFileLimit);
  if (!text) return {};
  auto json = parseJsonWithin<nlohmann::json>(*text);
  if (!json.is_object()) return {};
  return CameraFaults{names(json, "refuseAdd"), names(json, "refuseRemove")};
}

bool saveCameraFaults(const std::string& desktopDirectory, const CameraFaults& faults) {
  nlohmann::json json = {{"refuseAdd", faults.refuseAdd}, {"refuseRemove", faults.refuseRemove}};
  return writeFileAtomically(joinPath(desktopDirectory, kCameraFaultsFile), json.dump(2) + "\n",
                             0644);
}

bool namesDevice(const std::vector<std::string>& names, const std::string& deviceName,
                 const std::string& deviceUID) {
  return std::any_of(names.begin(), names.end(), [&](const std::string& name) {
    // Without the emptiness test, a blank entry would match any device that has no UID. Names must
    // match in exact case.
    return name == deviceName || (!deviceUID.empty() && upper(name) == upper(deviceUID));
  });
}

}  // namespace mervanto::simdesk
