// The camera service's standard-input commands, one JSON object per line, parsed
// into values with their argument defaults applied.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <variant>

#include "camera-shared/placeholder_message.h"
#include "platform/plist_value.h"

namespace mervanto {

// Not a command: malformed, of another shape, unknown, or without the argument it
// cannot do without. Ignored without an answer.
struct IgnoredCommand {
  bool operator==(const IgnoredCommand&) const = default;
};
struct SetTranscribing {
  bool active = false;
  bool operator==(const SetTranscribing&) const = default;
};
struct SetPreview {
  bool active = false;
  bool operator==(const SetPreview&) const = default;
};
struct SetUsageMonitoring {
  bool active = false;
  bool operator==(const SetUsageMonitoring&) const = default;
};
struct SetAudioLevel {
  double level = 0;
  bool operator==(const SetAudioLevel&) const = default;
};
struct SetBranding {
  std::string appName;
  bool operator==(const SetBranding&) const = default;
};
struct SetPlaceholderTexts {
  // The entries whose key names a placeholder kind, for the feeders.
  std::map<PlaceholderMessage, std::string> texts;
  // Every entry received, for the shared defaults.
  PlistDictionary received;
  bool operator==(const SetPlaceholderTexts&) const = default;
};

using HelperCommand = std::variant<IgnoredCommand, SetTranscribing, SetPreview, SetUsageMonitoring,
                                   SetAudioLevel, SetBranding, SetPlaceholderTexts>;

// One input line without its line feed. "active" that is absent or not a bool
// means false, "level" that is absent or not a number 0, and "texts" that is absent
// or not an object of strings no texts; "set_branding" needs a non-empty string
// "appName".
HelperCommand parseHelperCommand(std::string_view line);

}  // namespace mervanto
