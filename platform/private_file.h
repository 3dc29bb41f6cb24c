// Reading a file that only its owner may have written, such as a record kept in a
// directory other users may share.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>

#include "platform/files.h"

namespace mervanto {

// As readRegularFile (never through a symbolic link), and also answers nothing
// for a file that `owner` does not own or that group or others may write; that
// failure is kUnreadable.
std::optional<std::string> readPrivateFile(const std::string& path, uid_t owner, size_t limit,
                                           ReadFailure* failure = nullptr);

}  // namespace mervanto
