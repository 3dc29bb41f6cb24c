// The JSON form of property-list values in the desktop's files: integers are JSON
// numbers without a fraction or exponent, reals always carry one.
#pragma once

#include <cstddef>
#include <optional>

#include <nlohmann/json.hpp>

#include "platform/plist_value.h"

namespace mervanto::simdesk {

// The deepest nesting of arrays and dictionaries a value may have (a scalar is
// depth 0, an array of scalars depth 1). Both conversions recurse once per level
// and refuse anything deeper, so any input is safe for the stack.
inline constexpr size_t kMaxPlistDepth = 64;

// The value `json` holds, or nothing when it holds something no property list can
// (null anywhere inside, an integer beyond 64 bits signed) or nests deeper than
// kMaxPlistDepth.
std::optional<PlistValue> plistFromJson(const nlohmann::json& json);

// The JSON form of `value`, or nothing when a real in it is not finite or it nests
// deeper than kMaxPlistDepth.
std::optional<nlohmann::json> plistToJson(const PlistValue& value);

}  // namespace mervanto::simdesk
