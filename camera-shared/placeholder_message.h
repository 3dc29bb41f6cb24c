// The kinds of placeholder card a virtual camera shows when it has no picture, with
// their default texts and the overrides the helper stores in the shared defaults.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "camera-shared/camera_extension_shared.h"
#include "platform/shared_defaults.h"

namespace mervanto {

enum class PlaceholderMessage {
  starting,
  openApp,
  allowCameraAccess,
  cameraInUse,
  cameraUnavailable,
};

// Every kind, in declaration order.
inline constexpr std::array<PlaceholderMessage, 5> allPlaceholderMessages = {
    PlaceholderMessage::starting, PlaceholderMessage::openApp,
    PlaceholderMessage::allowCameraAccess, PlaceholderMessage::cameraInUse,
    PlaceholderMessage::cameraUnavailable};

// The kind's name, e.g. "openApp".
std::string_view rawValue(PlaceholderMessage kind);

// The kind with exactly that name (case-sensitive), if any.
std::optional<PlaceholderMessage> placeholderMessage(std::string_view rawValue);

// The default text, naming the app where the kind mentions it.
std::string fallbackText(PlaceholderMessage kind, const std::optional<std::string>& appName);

// The text to show: a non-empty string stored for the kind under the placeholder
// messages key, otherwise the default text with the app name taken from the stored
// camera base name (its " Watermark" ending removed). Without defaults, the default
// text without an app name.
std::string text(PlaceholderMessage kind, SharedDefaults* defaults,
                 const CameraExtensionShared& shared);

}  // namespace mervanto
