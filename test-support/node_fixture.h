// Snapshot trees for reader tests, written in the JSON node form of the tree dump.
#pragma once

#include <string_view>

#include "Parleyscope/ax_node.h"

namespace mervanto {

// The node described by `json` (the dump's node form; every member optional).
// Strings are taken as written, without whitespace collapse, so a fixture shows
// exactly what a reader sees. Fails the running test on malformed input.
AXNode nodeFromJson(std::string_view json);

}  // namespace mervanto
