// Small file helpers: atomic replacement, no-follow reads, removal, stamps, locks.
#include "platform/files.h"
#include "platform/private_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace mervanto {

namespace {

std::string baseNameOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

std::string directoryOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string joinPath(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  if (directory.back() == '/') return directory + name;
  return directory + "/" + name;
}

bool writeFileAtomically(const std::string& path, std::string_view contents, mode_t mode) {
  std::string pattern = joinPath(directoryOf(path), "." + baseNameOf(path) + ".tmp-XXXXXX");
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // mkstemp opens with O_CREAT|O_EXCL, so a planted file or link is never reused.
  int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = writeAll(fd, contents) && ::fchmod(fd, mode) == 0;
  if (::close(fd) != 0) ok = false;
  // rename replaces the directory entry itself: a link at `path` is not followed.
  if (ok && ::rename(name.data(), path.c_str()) == 0) return true;
  ::unlink(name.data());
  return false;
}

namespace {

// readRegularFile, and with `owner` also refusing a file that another user owns
// or that group or others may write.
std::optional<std::string> readFile(const std::string& path, size_t limit, ReadFailure* failure,
                                    Links links, const uid_t* owner) {
  auto fail = [&](ReadFailure why) -> std::optional<std::string> {
    if (failure) *failure = why;
    return std::nullopt;
  };
  // O_NONBLOCK keeps a planted pipe from blocking the open (it is refused below), and
  // O_NOCTTY a planted terminal from becoming the controlling one.
  int flags =
      O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (links == Links::kRefuse ? O_NOFOLLOW : 0);
  int fd = ::open(path.c_str(), flags);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return fail(ReadFailure::kAbsent);
    if (errno == ELOOP && links == Links::kRefuse) return fail(ReadFailure::kNotRegular);
    return fail(ReadFailure::kUnreadable);
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return fail(ReadFailure::kUnreadable);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail(ReadFailure::kNotRegular);
  }
  if (owner && (st.st_uid != *owner || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)) {
    ::close(fd);
    return fail(ReadFailure::kUnreadable);
  }
  // The size is only a hint: a file may grow while it is read, and some (those of
  // /proc) report none. A size over the limit needs no reading to be refused.
  if (st.st_size > 0 && static_cast<uint64_t>(st.st_size) > limit) {
    ::close(fd);
    return fail(ReadFailure::kTooLarge);
  }
  std::string contents;
  contents.reserve(static_cast<size_t>(st.st_size > 0 ? st.st_size : 0));
  char buffer[65536];
  for (;;) {
    // At most one byte beyond the limit, which is enough to tell a file over it.
    size_t room = limit - contents.size();
    ssize_t n = ::read(fd, buffer, room < sizeof buffer ? room + 1 : sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return fail(ReadFailure::kUnreadable);
    }
    if (n == 0) break;
    if (static_cast<size_t>(n) > room) {
      ::close(fd);
      return fail(ReadFailure::kTooLarge);
    }
    contents.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  if (failure) *failure = ReadFailure::kNone;
  return contents;
}

}  // namespace

std::optional<std::string> readRegularFile(const std::string& path, size_t limit,
                                           ReadFailure* failure, Links links) {
  return readFile(path, limit, failure, links, nullptr);
}

std::optional<std::string> readPrivateFile(const std::string& path, uid_t owner, size_t limit,
                                           ReadFailure* failure) {
  return readFile(path, limit, failure, Links::kRefuse, &owner);
}

bool removeFile(const std::string& path) {
  return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

FileStamp fileStamp(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return {};
  FileStamp stamp;
  stamp.exists = true;
  stamp.device = static_cast<uint64_t>(st.st_dev);
  stamp.inode = static_cast<uint64_t>(st.st_ino);
  stamp.size = static_cast<int64_t>(st.st_size);
  stamp.modifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  stamp.changedNs = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  return stamp;
}

std::optional<FileLock> FileLock::acquire(const std::string& lockPath) {
  int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::nullopt;
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      ::close(fd);
      return std::nullopt;
    }
  }
  return FileLock(fd);
}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

FileLock::~FileLock() {
  // Closing the last descriptor of the open file releases the flock.
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace mervanto
