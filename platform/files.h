// Small file helpers shared by every program: atomic replacement, reads that never
// follow a symbolic link, removal, change stamps and an advisory lock.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mervanto {

// Writes `contents` to a new temporary file in the directory of `path` (created
// exclusively), gives it `mode`, and renames it over `path`. A symbolic link at
// `path` is replaced, never followed; readers see either the old or the new file.
// Returns true on success; on failure `path` is untouched and no temporary remains.
bool writeFileAtomically(const std::string& path, std::string_view contents, mode_t mode = 0600);

// Writes all of `bytes` to `fd`, retrying after interruptions and short writes.
// Returns false on any write error (a closed pipe included).
bool writeAll(int fd, std::string_view bytes);

// The contents of the regular file at `path`. A missing file, a symbolic link, a
// directory, a pipe or any read error reads as absent.
std::optional<std::string> readRegularFile(const std::string& path);

// Removes the directory entry at `path` (a symbolic link itself, never its target).
// Returns true when nothing is left at `path`, including when nothing was there.
bool removeFile(const std::string& path);

// What identifies one version of a file cheaply: a replaced or rewritten file gets
// a different stamp. A missing entry has `exists` false.
struct FileStamp {
  bool exists = false;
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t modifiedNs = 0;
  int64_t changedNs = 0;
  bool operator==(const FileStamp&) const = default;
};

// The stamp of the directory entry at `path` (lstat: a link is stamped itself).
FileStamp fileStamp(const std::string& path);

// An exclusive advisory lock (flock) on a lock file, held until destruction. Used
// around read-modify-write of files that several processes update.
class FileLock {
 public:
  // Opens or creates `lockPath` (mode 0600, never through a symbolic link) and
  // blocks until the lock is held. Answers nothing when the file cannot be opened.
  static std::optional<FileLock> acquire(const std::string& lockPath);

  FileLock(FileLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

 private:
  explicit FileLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// The directory part of `path` ("." when it has none), and `path` joined to `name`.
std::string directoryOf(const std::string& path);
std::string joinPath(const std::string& directory, const std::string& name);

}  // namespace mervanto
