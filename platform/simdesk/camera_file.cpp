// Parsing, serialising and saving of cameras.json.
#include "platform/simdesk/camera_file.h"

#include <set>

#include "platform/audio_types.h"
#include "platform/files.h"
#include "platform/simdesk/json_fields.h"

namespace mervanto::simdesk {

namespace {

using namespace json_fields;

// Turns cameras.json into a CamerasDescription and back. Loading runs through parseCameras to
// buildCameras, which calls buildCamera for each entry; a broken rule goes to fail with the path
// of the member, and the code after it relies on fail not returning. The four-character and
// type-name helpers come in pairs, so that what serializeCameras writes can be parsed again.
// CamerasFileWatcher sits on top and keeps the last description that loaded.
const std::set<std::string>& failingSelectors() {
  static const std::set<std::string> selectors{"uid ", "muid", "tran", "#stm", "gone", "lnam"};
  return selectors;
}

// Refuses a missing code as well as 0, because 0 means success and could not stand for a failing
// read. The range given to integer makes the narrowing cast lossless.
int32_t status(const Json& object, const char* key, const std::string& where) {
  auto code = integer(object, key, where, INT32_MIN, INT32_MAX);
  if (!code || *code == 0) fail(where + "." + key, "must be a non-zero status");
  return static_cast<int32_t>(*code);
}

// `where` is the camera's path, such as "cameras[0]", and prefixes each error, as in
// "cameras[0].uid". Just the uid is required; other absent members take defaults or stay empty.
SimCamera buildCamera(const Json& item, const std::string& where) {
  if (!item.is_object()) fail(where, "must be an object");
  SimCamera camera;
  auto uid = string(item, "uid", where);
  if (!uid || uid->empty()) fail(where + ".uid", "is required");
  camera.uid = *uid;
  camera.name = string(item, "name", where).value_or("");
  if (auto type = string(item, "type", where)) {
    auto parsed = parseCameraType(*type);
    if (!parsed) fail(where + ".type", "is not builtIn, external or continuity");
    camera.type = *parsed;
  }
  // Kept optional instead of defaulting to "", since an absent model has its own meaning.
  camera.modelUID = string(item, "modelUID", where);
  if (auto transport = string(item, "transport", where)) {
    camera.transport = parseFourCharacterCode(*transport);
    // An empty result here means a wrong length: "usb" is refused, "usb " with its space is
    // accepted.
    if (!camera.transport) fail(where + ".transport", "must be four characters");
  }
  camera.inUse = boolean(item, "inUse", where, false);
  camera.plugged = boolean(item, "plugged", where, true);
  camera.width = static_cast<int>(integer(item, "width", where, 1, 8192).value_or(1280));
  camera.height = static_cast<int>(integer(item, "height", where, 1, 8192).value_or(720));
  camera.fps = number(item, "fps", where).value_or(30);
  // Stated as a negated range so that a NaN, which fails both comparisons, is refused too.
  if (!(camera.fps >= 1 && camera.fps <= 240)) fail(where + ".fps", "must be between 1 and 240");
  camera.delivering = boolean(item, "delivering", where, true);
  if (const Json* failures = member(item, "failures")) {
    if (!failures->is_object()) fail(where + ".failures", "must be an object");
    for (const auto& [selector, value] : failures->items()) {
      if (!failingSelectors().count(selector)) {
        fail(where + ".failures." + selector, "is not a camera property");
      }
      // Looked up again by key, so that an error can name the selector, as in
      // "cameras[0].failures.muid".
      camera.failures[selector] = status(*failures, selector.c_str(), where + ".failures");
    }
  }
  return camera;
}

CamerasDescription buildCameras(const Json& root) {
  requireObject(root, "cameras");
  CamerasDescription description;
  description.listStatus = static_cast<int32_t>(
      integer(root, "listStatus", "cameras", INT32_MIN, INT32_MAX).value_or(0));
  // An object without this member gives an empty list, so "{}" parses as no cameras.
  const Json& items = array(root, "cameras", "cameras");
  std::set<std::string> seen;
  for (size_t i = 0; i < items.size(); ++i) {
    std::string where = "cameras[" + std::to_string(i) + "]";
    SimCamera camera = buildCamera(items[i], where);
    // The uid is the lookup key, and a second camera with the same one could never be found by it.
    // The error names the later entry. The set takes its own copy, so moving the camera afterwards
    // is harmless.
    if (!seen.insert(camera.uid).second) fail(where + ".uid", "appears twice");
    description.cameras.push_back(std::move(camera));
  }
  return description;
}

}  // namespace

// An explicit transport wins over the type. A type without a code of its own leaves the switch and
// ends as 'usb '.
uint32_t SimCamera::transportType() const {
  if (transport) return *transport;
  switch (type) {
    case CaptureDeviceType::builtInWideAngleCamera:
      return fourCharCode("bltn");
    case CaptureDeviceType::continuityCamera:
      return fourCharCode("wlss");
    case CaptureDeviceType::external:
      break;
  }
  return fourCharCode("usb ");
}

// Returns a pointer into the vector, which adding or removing cameras can invalidate; null when no
// uid matches exactly.
SimCamera* CamerasDescription::camera(const std::string& uid) {
  for (SimCamera& camera : cameras) {
    if (camera.uid == uid) return &camera;
  }
  return nullptr;
}

std::optional<uint32_t> parseFourCharacterCode(std::string_view text) {
  if (text.size() != 4) return std::nullopt;
  uint32_t code = 0;
  // The first character lands in the highest byte: "usb " becomes 0x75736220. The cast to unsigned
  // char stops a negative char from sign-extending over the bytes already placed.
  for (char c : text)
    code = (code << 8) | static_cast<unsigned char>(c);
  return code;
}

std::string fourCharacterText(uint32_t code) {
  std::string text;
  // Goes from the highest byte down, the reverse of parseFourCharacterCode.
  for (int shift = 24; shift >= 0; shift -= 8)
    text.push_back(static_cast<char>((code >> shift) & 0xff));
  return text;
}

// Must use the same words as parseCameraType, or a saved file would no longer load.
std::string cameraTypeName(CaptureDeviceType type) {
  switch (type) {
    case CaptureDeviceType::builtInWideAngleCamera:
      return "builtIn";
    case CaptureDeviceType::continuityCamera:
      return "continuity";
    case CaptureDeviceType::external:
      break;
  }
  return "external";
}

std::optional<CaptureDeviceType> parseCameraType(std::string_view name) {
  if (name == "builtIn") return CaptureDeviceType::builtInWideAngleCamera;
  if (name == "external") return CaptureDeviceType::external;
  if (name == "continuity") return CaptureDeviceType::continuityCamera;
  return std::nullopt;
}

std::optional<CamerasDescription> parseCameras(std::string_view text, std::string* error) {
  return parseWith<CamerasDescription>(text, error, &buildCameras);
}

std::string serializeCameras(const CamerasDescription& description) {
  Json root = Json::object();
  // Left out at 0, which is what an absent member reads as.
  if (description.listStatus != 0) root["listStatus"] = description.listStatus;
  Json items = Json::array();
  for (const SimCamera& camera : description.cameras) {
    Json item = Json::object();
    item["uid"] = camera.uid;
    item["name"] = camera.name;
    item["type"] = cameraTypeName(camera.type);
    // Absent optionals are not written, so they come back absent and transportType still chooses
    // by type.
    if (camera.modelUID) item["modelUID"] = *camera.modelUID;
    if (camera.transport) item["transport"] = fourCharacterText(*camera.transport);
    item["inUse"] = camera.inUse;
    item["plugged"] = camera.plugged;
    item["width"] = camera.width;
    item["height"] = camera.height;
    item["fps"] = camera.fps;
    item["delivering"] = camera.delivering;
    if (!camera.failures.empty()) {
      Json failures = Json::object();
      for (const auto& [selector, code] : camera.failures)
        failures[selector] = code;
      item["failures"] = std::move(failures);
    }
    items.push_back(std::move(item));
  }
  root["cameras"] = std::move(items);
  return root.dump(2) + "\n";
}

std::optional<CamerasDescription> loadCameras(const std::string& directory, std::string* error) {
  return loadFileWith<CamerasDescription>(joinPath(directory, kCamerasFile), kSettingsFileLimit,
                                          error, &parseCameras);
}

// The returned reference stays tied to the watcher, and a later call may change what it shows.
const CamerasDescription& CamerasFileWatcher::current() {
  // The stamp is taken before the file is read. If the file is replaced in between, the stored
  // stamp is the older one and the next call reads again; the other order could miss that change.
  FileStamp stamp = fileStamp(joinPath(directory_, kCamerasFile));
  // loaded_ forces the first read even if the file's stamp equals the default-constructed one.
  if (loaded_ && stamp == stamp_) return cameras_;
  stamp_ = stamp;
  loaded_ = true;
  // A failed load keeps the earlier cameras. Its stamp is already stored, so the bad file is not
  // tried again until it changes.
  if (auto cameras = loadCameras(directory_, nullptr)) cameras_ = std::move(*cameras);
  return cameras_;
}

bool saveCameras(const std::string& directory, const CamerasDescription& cameras) {
  return writeFileAtomically(joinPath(directory, kCamerasFile), serializeCameras(cameras));
}

}  // namespace mervanto::simdesk
