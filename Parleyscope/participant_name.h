// The canonical form of a participant's name, applied to every raw label before it
// is compared, learned or reported.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mervanto {

// Collapses whitespace, trims spaces and the separators ",;:-–—·|" from both ends and
// keeps at most 128 user-perceived characters. Nothing when no name is left.
std::optional<std::string> participantName(std::string_view raw);

}  // namespace mervanto
