// Bounded nesting of the JSON the programs decode: a depth check of the text that
// runs before any parse, in one pass and without recursion.
#pragma once

#include <cstddef>
#include <string_view>

namespace mervanto {

// The deepest nesting of arrays and objects any JSON text may have, wherever it
// comes from: files of the simulated desktop, tree files and dumps, scenarios,
// shared-defaults suites, bundle information files, the programs' standard input.
// A top-level array or object is depth 1. Deeper text is malformed. Serialising,
// copying and comparing a parsed value recurse once per level, so this bound is
// what keeps them on the stack.
inline constexpr size_t kMaxJsonDepth = 512;

// Whether arrays and objects in `text` nest at most `limit` deep. Looks at the
// bytes only (brackets inside strings do not count), in one pass without
// recursion, so any length and depth is safe. Exact for valid JSON; for text that
// is not JSON the answer does not matter, as its parse fails anyway.
bool jsonNestingWithin(std::string_view text, size_t limit = kMaxJsonDepth);

// `Json::parse(text)` without exceptions (nlohmann::json or ordered_json), except
// that text nesting deeper than `limit` is not parsed at all: both answer a
// discarded value.
template <typename Json>
Json parseJsonWithin(std::string_view text, size_t limit = kMaxJsonDepth) {
  if (!jsonNestingWithin(text, limit)) return Json(Json::value_t::discarded);
  return Json::parse(text, nullptr, /*allow_exceptions=*/false);
}

}  // namespace mervanto
