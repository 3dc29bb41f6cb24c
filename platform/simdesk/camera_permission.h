// The camera permission on the simulated desktop: its status and the prompt's
// answer as permissions.json words them, and asking for access.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/capture_devices.h"
#include "platform/simdesk/desktop_file.h"

namespace mervanto::simdesk {

// What the desktop's user answers a camera prompt.
enum class CameraPromptAnswer { grant, deny, ignore };

// "granted", "denied", "undetermined", "restricted".
std::optional<CaptureAuthorizationStatus> parseCameraStatusWord(std::string_view word);
std::string cameraStatusWord(CaptureAuthorizationStatus status);
// "grant", "deny", "ignore".
std::optional<CameraPromptAnswer> parseCameraPromptAnswer(std::string_view word);

// The camera status a permissions file gives: its "camera" word, or true/false for
// granted/denied; not listed counts as granted, like every permission.
CaptureAuthorizationStatus cameraAuthorization(const Permissions& permissions);
// The prompt's answer; not listed: nobody answers ("ignore").
CameraPromptAnswer cameraPromptAnswer(const Permissions& permissions);

// One camera access request against the permissions of `directory`: undetermined
// and answered → the answer is saved as the new status and returned; undetermined
// and ignored → nothing (the prompt stays open); decided → the decision, nothing
// saved. An unreadable permissions file reads as every permission granted.
std::optional<bool> requestCameraAccess(const std::string& directory);

}  // namespace mervanto::simdesk
