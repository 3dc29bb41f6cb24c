// Case-insensitive comparison of UTF-8 text by Unicode case folding, independent of
// the process locale.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace mervanto {

// `text` in lower case by the root locale's rules, whatever the process locale.
std::string toLowerCase(std::string_view text);

// The full case folding of `text`.
std::string foldCase(std::string_view text);

bool equalsIgnoringCase(std::string_view a, std::string_view b);
bool containsIgnoringCase(std::string_view text, std::string_view part);

// The byte range [first, second) of `text` that is the last occurrence of `part`,
// compared case-insensitively; nothing when `part` does not occur.
std::optional<std::pair<size_t, size_t>> findLastIgnoringCase(std::string_view text,
                                                              std::string_view part);

// The byte offset where `suffix` begins when `text` ends with it, compared
// case-insensitively; nothing otherwise.
std::optional<size_t> suffixStartIgnoringCase(std::string_view text, std::string_view suffix);

}  // namespace mervanto
