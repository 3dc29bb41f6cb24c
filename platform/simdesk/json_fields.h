// Typed reading of the members of a desktop file's JSON, for the file parsers: a
// malformed member throws FormatError naming where it was found, and parseWith
// turns that into an answer of nothing with the fault described; loadFileWith
// reads the file within its size limit first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/files.h"
#include "platform/json_depth.h"

namespace mervanto::simdesk::json_fields {

using Json = nlohmann::ordered_json;

// A malformed member, with where it was found; caught at the parse boundary.
struct FormatError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

[[noreturn]] inline void fail(const std::string& where, const std::string& what) {
  throw FormatError(where + ": " + what);
}

// The member `key`, or null when it is missing or null.
inline const Json* member(const Json& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() || it->is_null() ? nullptr : &*it;
}

inline void requireObject(const Json& value, const std::string& where) {
  if (!value.is_object()) fail(where, "must be an object");
}

inline std::optional<bool> optionalBoolean(const Json& object, const char* key,
                                           const std::string& where) {
  const Json* value = member(object, key);
  if (!value) return std::nullopt;
  if (!value->is_boolean()) fail(where + "." + key, "must be true or false");
  return value->get<bool>();
}

inline bool boolean(const Json& object, const char* key, const std::string& where, bool fallback) {
  return optionalBoolean(object, key, where).value_or(fallback);
}

inline std::optional<double> number(const Json& object, const char* key, const std::string& where) {
  const Json* value = member(object, key);
  if (!value) return std::nullopt;
  if (!value->is_number()) fail(where + "." + key, "must be a number");
  return value->get<double>();
}

// An integer within [lowest, highest].
inline std::optional<int64_t> integer(const Json& object, const char* key, const std::string& where,
                                      int64_t lowest = INT64_MIN, int64_t highest = INT64_MAX) {
  const Json* value = member(object, key);
  if (!value) return std::nullopt;
  if (!value->is_number_integer()) fail(where + "." + key, "must be an integer");
  // An unsigned value beyond the signed range must not wrap into it.
  if (value->is_number_unsigned() && value->get<uint64_t>() > INT64_MAX) {
    fail(where + "." + key, "out of range");
  }
  int64_t number = value->get<int64_t>();
  if (number < lowest || number > highest) fail(where + "." + key, "out of range");
  return number;
}

inline std::optional<int32_t> integer32(const Json& object, const char* key,
                                        const std::string& where) {
  auto value = integer(object, key, where, INT32_MIN, INT32_MAX);
  return value ? std::optional<int32_t>(static_cast<int32_t>(*value)) : std::nullopt;
}

inline std::optional<std::string> string(const Json& object, const char* key,
                                         const std::string& where) {
  const Json* value = member(object, key);
  if (!value) return std::nullopt;
  if (!value->is_string()) fail(where + "." + key, "must be a string");
  return value->get<std::string>();
}

inline std::vector<std::string> strings(const Json& object, const char* key,
                                        const std::string& where,
                                        std::vector<std::string> fallback) {
  const Json* value = member(object, key);
  if (!value) return fallback;
  if (!value->is_array()) fail(where + "." + key, "must be an array of strings");
  std::vector<std::string> result;
  for (const Json& item : *value) {
    if (!item.is_string()) fail(where + "." + key, "must be an array of strings");
    result.push_back(item.get<std::string>());
  }
  return result;
}

// The array member `key`, or an empty array when it is missing.
inline const Json& array(const Json& object, const char* key, const std::string& where) {
  static const Json empty = Json::array();
  const Json* value = member(object, key);
  if (!value) return empty;
  if (!value->is_array()) fail(where + "." + key, "must be an array");
  return *value;
}

// Parses `text` and builds the value from it; on malformed text (text nesting
// deeper than kMaxJsonDepth included) answers nothing and describes the fault in
// *error.
template <typename Parsed, typename Build>
std::optional<Parsed> parseWith(std::string_view text, std::string* error, Build build) {
  if (!jsonNestingWithin(text)) {
    if (error) *error = "nests deeper than " + std::to_string(kMaxJsonDepth) + " levels";
    return std::nullopt;
  }
  Json root = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (root.is_discarded()) {
    if (error) *error = "not valid JSON";
    return std::nullopt;
  }
  try {
    return build(root);
  } catch (const std::exception& e) {
    if (error) *error = e.what();
    return std::nullopt;
  }
}

// Loads the desktop file at `path` with `parse` (text -> optional<Parsed>, taking
// `error`). A file that is not there (or is a link, a directory, a pipe) or cannot
// be read is no file: the defaults, Parsed{}. A file holding more than `limit`
// bytes is malformed like one that does not parse: nothing, with *error set.
template <typename Parsed, typename Parse>
std::optional<Parsed> loadFileWith(const std::string& path, size_t limit, std::string* error,
                                   Parse parse) {
  ReadFailure failure = ReadFailure::kNone;
  auto text = readRegularFile(path, limit, &failure);
  if (text) return parse(*text, error);
  if (failure == ReadFailure::kTooLarge) {
    if (error) *error = "larger than " + std::to_string(limit) + " bytes";
    return std::nullopt;
  }
  return Parsed{};
}

}  // namespace mervanto::simdesk::json_fields
