// Per-user directories: the temporary directory and private directories that only
// this user may enter.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace mervanto {

// The user's temporary directory, without a trailing slash: TMPDIR when it is set,
// not empty and private to the effective user (isPrivateDirectory); otherwise the
// per-user directory privateUserDirectory("mervanto"), that is
// $XDG_RUNTIME_DIR/mervanto-<uid>, or /tmp/mervanto-<uid> without a usable
// XDG_RUNTIME_DIR, created private. A shared TMPDIR such as /tmp (mode 1777) is never answered:
// files there could be planted, or held, by other users. Answers nothing when the per-user
// directory cannot be made safe.
std::optional<std::string> userTemporaryDirectory();

// Whether `path` names a directory private to the user `uid`: a real directory (a
// symbolic link at `path` is not followed) owned by `uid` that neither its group nor
// others may write. Anything that cannot be checked is not private.
bool isPrivateDirectory(const std::string& path, uid_t uid);

// A private directory for this user named `name`: <base>/<name>-<uid>, where base is
// XDG_RUNTIME_DIR when it is set and not empty, otherwise /tmp. See
// ensurePrivateDirectory for the rules.
std::optional<std::string> privateUserDirectory(const std::string& name);

// Creates `path` with mode 0700 if it does not exist, then checks that it is a real
// directory (not a symbolic link) owned by the effective user. A directory of ours
// with another mode is set back to 0700. Answers `path` when it is safe to use,
// nothing otherwise (wrong type, link, other owner, or a system call failed).
std::optional<std::string> ensurePrivateDirectory(const std::string& path);

}  // namespace mervanto
