// Per-user directories: the temporary directory and private per-user directories.
#include "platform/user_directories.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace mervanto {

namespace {

std::optional<std::string> environmentValue(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

std::string withoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/')
    path.pop_back();
  return path;
}

}  // namespace

std::optional<std::string> ensurePrivateDirectory(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
  // Open without following a link, then check and fix through the descriptor, so a
  // directory swapped for a link between the checks is never the one changed.
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  bool safe = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
  if (safe && (st.st_mode & 07777) != 0700) safe = ::fchmod(fd, 0700) == 0;
  ::close(fd);
  if (!safe) return std::nullopt;
  return path;
}

bool isPrivateDirectory(const std::string& path, uid_t uid) {
  // Checked through a descriptor opened without following a link at `path`.
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool isPrivate = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid &&
                   (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
  ::close(fd);
  return isPrivate;
}

std::optional<std::string> userTemporaryDirectory() {
  if (auto tmpdir = environmentValue("TMPDIR")) {
    std::string path = withoutTrailingSlashes(*tmpdir);
    if (isPrivateDirectory(path, ::geteuid())) return path;
  }
  if (auto directory = privateUserDirectory("mervanto")) return directory;
  // XDG_RUNTIME_DIR may be set but not ours (inherited from another user's session).
  return ensurePrivateDirectory("/tmp/mervanto-" + std::to_string(::geteuid()));
}

std::optional<std::string> privateUserDirectory(const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos) return std::nullopt;
  std::string base = withoutTrailingSlashes(environmentValue("XDG_RUNTIME_DIR").value_or("/tmp"));
  if (base == "/") base.clear();
  return ensurePrivateDirectory(base + "/" + name + "-" + std::to_string(::geteuid()));
}

}  // namespace mervanto
