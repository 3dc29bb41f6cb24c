// Placeholder kinds, their texts and overrides.
#include "camera-shared/placeholder_message.h"

namespace mervanto {
namespace {

// Chooses the words on a placeholder card. text() first looks for an override stored under the
// kind's rawValue() name, then derives an app name from the stored camera name and hands it to
// fallbackText(). The names are therefore stored data as well as labels: renaming one would orphan
// overrides saved under it.
constexpr std::string_view kWatermarkSuffix = " Watermark";
constexpr char kPickAnotherCamera[] = "\nOr pick another camera to join without transcription";

}  // namespace

std::string_view rawValue(PlaceholderMessage kind) {
  switch (kind) {
    case PlaceholderMessage::starting:
      return "starting";
    case PlaceholderMessage::openApp:
      return "openApp";
    case PlaceholderMessage::allowCameraAccess:
      return "allowCameraAccess";
    case PlaceholderMessage::cameraInUse:
      return "cameraInUse";
    case PlaceholderMessage::cameraUnavailable:
      return "cameraUnavailable";
  }
  // Reached only by a value outside the enumerators.
  return "";
}

std::optional<PlaceholderMessage> placeholderMessage(std::string_view name) {
  // Searching through rawValue() keeps both directions on one table of names; a new kind must also
  // join allPlaceholderMessages to be found here.
  for (PlaceholderMessage kind : allPlaceholderMessages) {
    if (rawValue(kind) == name) return kind;
  }
  return std::nullopt;
}

std::string fallbackText(PlaceholderMessage kind, const std::optional<std::string>& appName) {
  switch (kind) {
    case PlaceholderMessage::starting:
      return "Starting camera\u2026";
    case PlaceholderMessage::openApp:
      // The parentheses matter: without them the second line would join only the text without an
      // app name. Its leading line feed is where the card renderer splits the message in two.
      return (appName ? "Open " + *appName + " to use this camera"
                      : std::string("Open the desktop app to use this camera")) +
             kPickAnotherCamera;
    case PlaceholderMessage::allowCameraAccess:
      return appName ? "Allow camera access for " + *appName
                     : std::string("Allow camera access for the desktop app");
    case PlaceholderMessage::cameraInUse:
      return "Camera in use by another app";
    case PlaceholderMessage::cameraUnavailable:
      return "Camera unavailable";
  }
  return "";
}

std::string text(PlaceholderMessage kind, SharedDefaults* defaults,
                 const CameraExtensionShared& shared) {
  if (!defaults) return fallbackText(kind, std::nullopt);
  auto overrides = defaults->object(shared.placeholderMessagesDefaultsKey());
  if (overrides && overrides->dictionary()) {
    auto entry = overrides->dictionary()->find(std::string(rawValue(kind)));
    // A missing entry, a value that is not a string and an empty string all fall through to the
    // default text.
    if (entry != overrides->dictionary()->end() && entry->second.string() &&
        !entry->second.string()->empty()) {
      return *entry->second.string();
    }
  }
  std::optional<std::string> appName;
  auto cameraName = defaults->object(shared.cameraNameDefaultsKey());
  if (cameraName && cameraName->string()) {
    std::string_view name = *cameraName->string();
    // "Acme Watermark" gives "Acme"; a name without the ending, such as "Acme Cam", is used whole.
    if (name.ends_with(kWatermarkSuffix)) name.remove_suffix(kWatermarkSuffix.size());
    appName = std::string(name);
  }
  return fallbackText(kind, appName);
}

}  // namespace mervanto
