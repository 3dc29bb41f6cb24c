// The camera permission read from and recorded in permissions.json.
#include "platform/simdesk/camera_permission.h"

#include "platform/files.h"

namespace mervanto::simdesk {

// Maps permission words to enum values and back, derives the camera's status and the prompt's
// answer from loaded permissions, and settles an access request. Matching is exact and
// case-sensitive, so "Granted" gives nothing. requestCameraAccess ties these together: under the
// desktop's lock it loads the permissions, stops if the status is already decided, and otherwise
// turns the answer into a new status word and saves it.
std::optional<CaptureAuthorizationStatus> parseCameraStatusWord(std::string_view word) {
  if (word == "granted") return CaptureAuthorizationStatus::authorized;
  if (word == "denied") return CaptureAuthorizationStatus::denied;
  if (word == "undetermined") return CaptureAuthorizationStatus::notDetermined;
  if (word == "restricted") return CaptureAuthorizationStatus::restricted;
  return std::nullopt;
}

std::string cameraStatusWord(CaptureAuthorizationStatus status) {
  switch (status) {
    case CaptureAuthorizationStatus::authorized:
      return "granted";
    case CaptureAuthorizationStatus::denied:
      return "denied";
    case CaptureAuthorizationStatus::notDetermined:
      return "undetermined";
    case CaptureAuthorizationStatus::restricted:
      break;
  }
  // Reached for restricted, which leaves the switch by break; a return placed after the switch
  // gives the function a value on every path.
  return "restricted";
}

std::optional<CameraPromptAnswer> parseCameraPromptAnswer(std::string_view word) {
  if (word == "grant") return CameraPromptAnswer::grant;
  if (word == "deny") return CameraPromptAnswer::deny;
  if (word == "ignore") return CameraPromptAnswer::ignore;
  return std::nullopt;
}

CaptureAuthorizationStatus cameraAuthorization(const Permissions& permissions) {
  auto word = permissions.words.find(kCameraPermission);
  if (word != permissions.words.end()) {
    // A word takes precedence over a true/false entry, and one that parses to no status counts as
    // denied rather than granted.
    return parseCameraStatusWord(word->second).value_or(CaptureAuthorizationStatus::denied);
  }
  return permissions.granted(kCameraPermission) ? CaptureAuthorizationStatus::authorized
                                                : CaptureAuthorizationStatus::denied;
}

CameraPromptAnswer cameraPromptAnswer(const Permissions& permissions) {
  auto word = permissions.words.find(kCameraPromptAnswer);
  if (word == permissions.words.end()) return CameraPromptAnswer::ignore;
  return parseCameraPromptAnswer(word->second).value_or(CameraPromptAnswer::ignore);
}

std::optional<bool> requestCameraAccess(const std::string& directory) {
  // The desktop's lock keeps a tool's change from slipping between read and write.
  auto lock = FileLock::acquire(joinPath(directory, kDesktopLockFile));
  Permissions permissions = loadPermissions(directory, nullptr).value_or(Permissions{});
  CaptureAuthorizationStatus status = cameraAuthorization(permissions);
  if (status != CaptureAuthorizationStatus::notDetermined) {
    return status == CaptureAuthorizationStatus::authorized;
  }
  CameraPromptAnswer answer = cameraPromptAnswer(permissions);
  // Returns before anything is changed, so the status stays undetermined and a later request can
  // still be answered.
  if (answer == CameraPromptAnswer::ignore) return std::nullopt;
  bool granted = answer == CameraPromptAnswer::grant;
  // Keeps the name in one map only: "undetermined" answered with "grant" ends as the word
  // "granted" with no boolean beside it.
  permissions.values.erase(kCameraPermission);
  permissions.words[kCameraPermission] = cameraStatusWord(
      granted ? CaptureAuthorizationStatus::authorized : CaptureAuthorizationStatus::denied);
  savePermissions(directory, permissions);
  return granted;
}

}  // namespace mervanto::simdesk
