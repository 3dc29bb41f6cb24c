// The JSON form of property-list values in the desktop's files: integers are JSON
// numbers without a fraction or exponent, reals always carry one.
#pragma once

#include <optional>

#include <nlohmann/json.hpp>

#include "platform/plist_value.h"

namespace mervanto::simdesk {

// The value `json` holds, or nothing when it holds something no property list can
// (null anywhere inside, an integer beyond 64 bits signed).
std::optional<PlistValue> plistFromJson(const nlohmann::json& json);

// The JSON form of `value`, or nothing when a real in it is not finite.
std::optional<nlohmann::json> plistToJson(const PlistValue& value);

}  // namespace mervanto::simdesk
