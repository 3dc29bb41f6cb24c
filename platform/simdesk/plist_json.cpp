// Conversion between property-list values and their JSON form.
#include "platform/simdesk/plist_json.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace mervanto::simdesk {

namespace {

// `depth` is the number of arrays and dictionaries around `json`.
std::optional<PlistValue> fromJson(const nlohmann::json& json, size_t depth) {
  // The JSON type alone picks the property-list kind, with no conversion between kinds: 5.0 is
  // stored as a float and becomes a real, 5 becomes an integer.
  switch (json.type()) {
    case nlohmann::json::value_t::string:
      return std::optional<PlistValue>(std::in_place, json.get<std::string>());
    case nlohmann::json::value_t::boolean:
      return std::optional<PlistValue>(std::in_place, json.get<bool>());
    case nlohmann::json::value_t::number_integer:
      return std::optional<PlistValue>(std::in_place, json.get<int64_t>());
    // nlohmann's parser stores integers without a minus sign as unsigned, so 5 read from text
    // arrives here and -7 in the case above. The range check must precede the cast:
    // 9223372036854775807 passes, while 9223372036854775808 would turn negative.
    case nlohmann::json::value_t::number_unsigned: {
      auto value = json.get<uint64_t>();
      if (value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
      return std::optional<PlistValue>(std::in_place, static_cast<int64_t>(value));
    }
    case nlohmann::json::value_t::number_float:
      return std::optional<PlistValue>(std::in_place, json.get<double>());
    case nlohmann::json::value_t::array: {
      // Checked before descending, which bounds the recursion. The outermost array has depth 0, so
      // the 64th nested one has depth 63 and passes; the 65th, at depth 64, is refused even when
      // empty.
      if (depth >= kMaxPlistDepth) return std::nullopt;
      PlistArray array;
      array.reserve(json.size());
      for (const auto& element : json) {
        auto value = fromJson(element, depth + 1);
        // One refused element refuses the whole array; dropping it instead would shift the
        // elements after it.
        if (!value) return std::nullopt;
        array.push_back(std::move(*value));
      }
      return std::optional<PlistValue>(std::in_place, std::move(array));
    }
    case nlohmann::json::value_t::object: {
      if (depth >= kMaxPlistDepth) return std::nullopt;
      PlistDictionary dictionary;
      for (const auto& [key, element] : json.items()) {
        auto value = fromJson(element, depth + 1);
        if (!value) return std::nullopt;
        dictionary.emplace(key, std::move(*value));
      }
      return std::optional<PlistValue>(std::in_place, std::move(dictionary));
    }
    default:
      return std::nullopt;
  }
}

// The mirror of fromJson: std::visit picks the overload for the kind held, and the two container
// overloads call toJson again one level deeper. Visitor carries the depth because its call
// operators receive just the value.
std::optional<nlohmann::json> toJson(const PlistValue& value, size_t depth) {
  struct Visitor {
    size_t depth;
    std::optional<nlohmann::json> operator()(const std::string& v) const { return v; }
    std::optional<nlohmann::json> operator()(int64_t v) const { return v; }
    std::optional<nlohmann::json> operator()(double v) const {
      // JSON has no infinity or NaN; nlohmann would write them as null, which fromJson refuses on
      // the way back.
      if (!std::isfinite(v)) return std::nullopt;
      return v;
    }
    std::optional<nlohmann::json> operator()(bool v) const { return v; }
    std::optional<nlohmann::json> operator()(const PlistArray& v) const {
      if (depth >= kMaxPlistDepth) return std::nullopt;
      auto array = nlohmann::json::array();
      for (const auto& element : v) {
        auto json = toJson(element, depth + 1);
        if (!json) return std::nullopt;
        array.push_back(std::move(*json));
      }
      return array;
    }
    std::optional<nlohmann::json> operator()(const PlistDictionary& v) const {
      if (depth >= kMaxPlistDepth) return std::nullopt;
      auto object = nlohmann::json::object();
      for (const auto& [key, element] : v) {
        auto json = toJson(element, depth + 1);
        if (!json) return std::nullopt;
        object[key] = std::move(*json);
      }
      return object;
    }
  };
  return std::visit(Visitor{depth}, value.storage());
}

}  // namespace

std::optional<PlistValue> plistFromJson(const nlohmann::json& json) {
  return fromJson(json, 0);
}

std::optional<nlohmann::json> plistToJson(const PlistValue& value) {
  return toJson(value, 0);
}

}  // namespace mervanto::simdesk
