// Small file helpers shared by every program: atomic replacement, reads that never
// follow a symbolic link, removal, change stamps and an advisory lock.
#pragma once

#include <sys/types.h>

#include <cstddef>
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

// How much a read may take, by kind of file. A file holding more counts as
// malformed wherever a malformed file of its kind is handled.
//
// State and settings files: permissions, switches, signing registry, system
// extension, launchctl settings, cameras, camera faults, audio settings, system
// settings, audio state, published camera devices, shared-defaults suites, bundle
// information files, the monitor's state file.
inline constexpr size_t kSettingsFileLimit = size_t{4} << 20;  // 4 MiB
// Desktop descriptions, which grow with what they describe: desktop.json (with its
// inline trees), tree files, process lists, tree dumps, scenarios, the launchctl
// stand-in's call record.
inline constexpr size_t kDesktopFileLimit = size_t{64} << 20;  // 64 MiB
// WAV files the simulated system output plays: about 46 minutes of 48 kHz stereo
// 16-bit audio.
inline constexpr size_t kAudioFileLimit = size_t{512} << 20;  // 512 MiB

// Why readRegularFile answered nothing.
enum class ReadFailure {
  kNone,
  kAbsent,      // no such entry
  kNotRegular,  // a symbolic link (unless followed), a directory, a pipe, a device
  kUnreadable,  // it is there but cannot be opened or read (permissions, I/O errors)
  kTooLarge,    // it holds more than the limit
};

enum class Links {
  kRefuse,  // a symbolic link at the path reads as not regular
  kFollow,  // for files the user names on a command line
};

// The contents of the regular file at `path`, when it holds at most `limit` bytes.
// Reads what the file holds, never trusting the size it reports: memory grows
// only with the bytes actually read, and never beyond `limit`. Answers nothing
// for a missing file, a symbolic link (unless `links` is kFollow), a directory, a
// pipe, a read error and a file over the limit, and then stores the reason in
// *failure when `failure` is given (kNone on success). The default limit is the
// settings kind's.
std::optional<std::string> readRegularFile(const std::string& path,
                                           size_t limit = kSettingsFileLimit,
                                           ReadFailure* failure = nullptr,
                                           Links links = Links::kRefuse);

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
