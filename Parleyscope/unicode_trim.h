// Trimming UTF-8 text at both ends, one Unicode scalar at a time.
#pragma once

#include <unicode/umachine.h>

#include <string_view>

namespace mervanto {

// A tab or a space separator (general category Zs).
bool isHorizontalWhitespace(UChar32 c);

// `text` without the scalars at either end for which `trimmed` answers true. An
// undecodable byte is never trimmed.
std::string_view trimScalars(std::string_view text, bool (*trimmed)(UChar32));

// `text` without horizontal whitespace at either end.
std::string_view trimHorizontalWhitespace(std::string_view text);

}  // namespace mervanto
