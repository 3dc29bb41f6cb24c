// Tests of the file helpers: atomic writes, no-follow reads, removal, stamps, locks.
#include "platform/files.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "test-support/test_directory.h"

namespace mervanto {
namespace {

namespace fs = std::filesystem;

mode_t modeOf(const std::string& path) {
  struct stat st {};
  // EXPECT rather than ASSERT, because ASSERT needs a void function. On failure the zeroed struct
  // yields mode 0.
  EXPECT_EQ(::lstat(path.c_str(), &st), 0);
  // Drops the file type and keeps the permission, setuid, setgid and sticky bits: 0100600 becomes
  // 0600.
  return st.st_mode & 07777;
}

// Counts names beginning with a dot as well, which matters because the temporaries of
// writeFileAtomically are named that way. Subdirectories count as one entry each.
size_t entriesIn(const std::string& directory) {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(directory))
    ++count;
  return count;
}

class FilesTest : public ::testing::Test {
 protected:
  TestDirectory dir_;
};

// FilesTest already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class AtomicWriteModeTest : public FilesTest, public ::testing::WithParamInterface<mode_t> {};

TEST_P(AtomicWriteModeTest, WritesContentsWithTheGivenMode) {
  std::string path = dir_.file("state.json");
  ASSERT_TRUE(writeFileAtomically(path, "first", GetParam()));
  EXPECT_EQ(readRegularFile(path), "first");
  // The match is exact whatever the umask is, because fchmod sets the mode on the open temporary
  // before the rename.
  EXPECT_EQ(modeOf(path), GetParam());
}

// 0400 has no write bit, yet the write succeeds: the mode is applied only after the contents are
// written.
INSTANTIATE_TEST_SUITE_P(Modes, AtomicWriteModeTest, ::testing::Values(0600, 0644, 0400));

TEST_F(FilesTest, AtomicWriteReplacesAndLeavesNoTemporary) {
  std::string path = dir_.file("state.json");
  // The first version is longer on purpose: overwriting in place without truncating would leave
  // its tail behind "second".
  ASSERT_TRUE(writeFileAtomically(path, "a much longer first version"));
  ASSERT_TRUE(writeFileAtomically(path, "second"));
  EXPECT_EQ(readRegularFile(path), "second");
  // A temporary left by either write would raise this count above 1.
  EXPECT_EQ(entriesIn(dir_.path()), 1u);
}

TEST_F(FilesTest, AtomicWriteReplacesALinkInsteadOfFollowingIt) {
  std::string victim = dir_.file("victim");
  std::string path = dir_.file("state.json");
  ASSERT_TRUE(writeFileAtomically(victim, "precious"));
  ASSERT_EQ(::symlink(victim.c_str(), path.c_str()), 0);

  ASSERT_TRUE(writeFileAtomically(path, "new"));
  EXPECT_EQ(readRegularFile(victim), "precious");
  // is_symlink examines the entry itself, so this shows that rename put a regular file where the
  // link was.
  EXPECT_FALSE(fs::is_symlink(path));
  EXPECT_EQ(readRegularFile(path), "new");
}

TEST_F(FilesTest, AtomicWriteIntoAMissingDirectoryFails) {
  std::string path = dir_.file("missing/state.json");
  // The temporary is created beside the target, so a missing directory already fails at mkostemp,
  // and nothing creates the directory.
  EXPECT_FALSE(writeFileAtomically(path, "x"));
  EXPECT_FALSE(fs::exists(dir_.file("missing")));
}

TEST_F(FilesTest, ReadRefusesEverythingButARegularFile) {
  std::string regular = dir_.file("regular");
  ASSERT_TRUE(writeFileAtomically(regular, "content"));
  ASSERT_EQ(::symlink(regular.c_str(), dir_.file("link").c_str()), 0);
  ASSERT_EQ(::mkdir(dir_.file("directory").c_str(), 0700), 0);
  // Nobody opens this pipe for writing. A blocking open for reading would hang the test;
  // O_NONBLOCK lets it return so that the file type can be checked.
  ASSERT_EQ(::mkfifo(dir_.file("fifo").c_str(), 0600), 0);

  EXPECT_EQ(readRegularFile(regular), "content");
  // The link points to a readable regular file, so its refusal comes from the link alone.
  for (const char* name : {"link", "directory", "fifo", "missing"}) {
    EXPECT_EQ(readRegularFile(dir_.file(name)), std::nullopt) << name;
  }
}

TEST_F(FilesTest, ReadTellsWhyItAnsweredNothing) {
  std::string regular = dir_.file("regular");
  ASSERT_TRUE(writeFileAtomically(regular, "content"));
  ASSERT_EQ(::symlink(regular.c_str(), dir_.file("link").c_str()), 0);
  ASSERT_EQ(::mkdir(dir_.file("directory").c_str(), 0700), 0);

  // Starts at a value that a successful read must overwrite, so the kNone below proves that
  // success stores a reason too.
  ReadFailure failure = ReadFailure::kTooLarge;
  EXPECT_EQ(readRegularFile(regular, 100, &failure), "content");
  EXPECT_EQ(failure, ReadFailure::kNone);
  EXPECT_EQ(readRegularFile(dir_.file("missing"), 100, &failure), std::nullopt);
  EXPECT_EQ(failure, ReadFailure::kAbsent);
  EXPECT_EQ(readRegularFile(dir_.file("missing/below"), 100, &failure), std::nullopt);
  EXPECT_EQ(failure, ReadFailure::kAbsent);
  EXPECT_EQ(readRegularFile(dir_.file("link"), 100, &failure), std::nullopt);
  EXPECT_EQ(failure, ReadFailure::kNotRegular);
  // Opening a directory read-only succeeds, so this refusal comes from the fstat type check,
  // whereas the link is already stopped at open.
  EXPECT_EQ(readRegularFile(dir_.file("directory"), 100, &failure), std::nullopt);
  EXPECT_EQ(failure, ReadFailure::kNotRegular);
  EXPECT_EQ(readRegularFile(dir_.file("link"), 100, &failure, Links::kFollow), "content");
  EXPECT_EQ(failure, ReadFailure::kNone);
}

TEST_F(FilesTest, AFileThePermissionsHideIsUnreadableNotAbsent) {
  std::string path = dir_.file("hidden");
  // Mode 0000 denies the owner as well. The write still works because it goes through a descriptor
  // opened before the mode was set.
  ASSERT_TRUE(writeFileAtomically(path, "secret", 0000));
  if (::geteuid() != 0) {
    ReadFailure failure = ReadFailure::kNone;
    EXPECT_EQ(readRegularFile(path, 100, &failure), std::nullopt);
    EXPECT_EQ(failure, ReadFailure::kUnreadable);
    return;
  }
  // Permissions do not bind root: read as an ordinary user who owns the file.
  constexpr uid_t kNobody = 65534;
  // The directory changes owner too; otherwise one that only root may enter could stop the child
  // and give the same answer for the wrong reason.
  ASSERT_EQ(::chown(dir_.path().c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The order matters: groups and group id must be dropped while the process is still root,
    // since setuid gives up the right to change them.
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
      ::_exit(100);
    }
    ReadFailure failure = ReadFailure::kNone;
    // The child answers through its exit status: 100 when dropping privileges failed, 101 when the
    // file was readable, otherwise the ReadFailure value, here 3 for kUnreadable. _exit keeps it
    // from running the test program's exit handlers.
    bool read = readRegularFile(path, 100, &failure).has_value();
    ::_exit(read ? 101 : static_cast<int>(failure));
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A child killed by a signal has no exit status to compare.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), static_cast<int>(ReadFailure::kUnreadable));
}

TEST_F(FilesTest, AHugeSparseFileIsTooLargeAndCostsNoMemory) {
  // 2 TiB that use no blocks: the size a file claims is never reserved up front.
  std::string path = dir_.file("huge.json");
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  // Extending with ftruncate leaves a hole, so 2 << 40 bytes are claimed without being stored.
  ASSERT_EQ(::ftruncate(fd, off_t{2} << 40), 0);
  ::close(fd);
  // The limits are 4, 64 and 512 MiB, all below 2 TiB, so the reported size alone refuses the file
  // before any buffer is reserved.
  for (size_t limit : {kSettingsFileLimit, kDesktopFileLimit, kAudioFileLimit}) {
    ReadFailure failure = ReadFailure::kNone;
    EXPECT_EQ(readRegularFile(path, limit, &failure), std::nullopt);
    EXPECT_EQ(failure, ReadFailure::kTooLarge);
  }
  EXPECT_EQ(readRegularFile(path), std::nullopt) << "the default limit is the settings kind's";
}

TEST_F(FilesTest, AFileIsReadUpToItsLimitAndRefusedOneByteBeyond) {
  std::string path = dir_.file("state.json");
  std::string contents(200000, 'x');  // several reads of 64 KiB
  ASSERT_TRUE(writeFileAtomically(path, contents));
  ReadFailure failure = ReadFailure::kNone;
  // 200000 bytes are three full reads of 65536 and one of 3392. At the exact limit no room is
  // left, and a last one-byte read finds the end of the file.
  EXPECT_EQ(readRegularFile(path, contents.size(), &failure), contents);
  // Here the reported size, 200000 against 199999, already decides; the check inside the read loop
  // is exercised by the /proc test.
  EXPECT_EQ(readRegularFile(path, contents.size() - 1, &failure), std::nullopt);
  EXPECT_EQ(failure, ReadFailure::kTooLarge);
}

TEST_F(FilesTest, WhatIsThereIsReadWhateverTheReportedSize) {
  // /proc files report a size of 0 and hold more; the read takes what is there,
  // and still stops at the limit.
  auto stat = readRegularFile("/proc/self/stat", kSettingsFileLimit);
  ASSERT_TRUE(stat.has_value());
  EXPECT_NE(stat->find(')'), std::string::npos);
  ReadFailure failure = ReadFailure::kNone;
  // The reported size of 0 passes the early check. With room for 4 bytes the loop asks for 5, and
  // receiving the fifth proves the file is over the limit.
  EXPECT_EQ(readRegularFile("/proc/self/stat", 4, &failure), std::nullopt);
  EXPECT_EQ(failure, ReadFailure::kTooLarge);
}

TEST_F(FilesTest, ReadsAnEmptyFileAsEmptyNotAbsent) {
  std::string path = dir_.file("empty");
  ASSERT_TRUE(writeFileAtomically(path, ""));
  // An optional holding an empty string differs from nullopt, so this comparison fails if the file
  // is taken for absent.
  EXPECT_EQ(readRegularFile(path), "");
}

TEST_F(FilesTest, RemoveDeletesTheLinkNotItsTarget) {
  std::string target = dir_.file("target");
  std::string link = dir_.file("link");
  ASSERT_TRUE(writeFileAtomically(target, "keep"));
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);

  EXPECT_TRUE(removeFile(link));
  EXPECT_FALSE(fs::is_symlink(link));
  EXPECT_EQ(readRegularFile(target), "keep");
  EXPECT_TRUE(removeFile(target));
  EXPECT_FALSE(fs::exists(target));
  // unlink fails with ENOENT here, which removeFile reports as success.
  EXPECT_TRUE(removeFile(target)) << "already gone counts as removed";
}

TEST_F(FilesTest, StampChangesWhenTheFileIsReplacedWithTheSameSize) {
  std::string path = dir_.file("desktop.json");
  EXPECT_FALSE(fileStamp(path).exists);
  ASSERT_TRUE(writeFileAtomically(path, "aaaa"));
  FileStamp first = fileStamp(path);
  EXPECT_TRUE(first.exists);
  EXPECT_EQ(first, fileStamp(path));
  // The same length rules out the size as the difference. The new file exists beside the old one
  // until the rename, so the two cannot share an inode number.
  ASSERT_TRUE(writeFileAtomically(path, "bbbb"));
  EXPECT_NE(first, fileStamp(path));
}

TEST_F(FilesTest, LockExcludesOtherHoldersUntilReleased) {
  std::string lockPath = dir_.file("switches.lock");
  // flock belongs to the open file, not the process, so a second open of the same path competes
  // with FileLock even within one process.
  int other = ::open(lockPath.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(other, 0);
  {
    auto lock = FileLock::acquire(lockPath);
    ASSERT_TRUE(lock.has_value());
    // The move leaves -1 in the source, so only `moved` closes the descriptor, and the lock
    // survives the transfer.
    FileLock moved = std::move(*lock);
    // LOCK_NB makes the attempt fail instead of waiting forever for a lock this same thread holds.
    EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0);
  }
  EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
  ::close(other);
}

TEST_F(FilesTest, LockRefusesALinkedLockFile) {
  std::string target = dir_.file("target");
  ASSERT_TRUE(writeFileAtomically(target, ""));
  ASSERT_EQ(::symlink(target.c_str(), dir_.file("lock").c_str()), 0);
  // The target exists and could be opened; O_NOFOLLOW is what makes acquire fail.
  EXPECT_FALSE(FileLock::acquire(dir_.file("lock")).has_value());
}

TEST(PathsTest, DirectoryOfAndJoin) {
  EXPECT_EQ(directoryOf("/a/b/c.json"), "/a/b");
  // The leading slash is kept, since cutting before it would leave an empty directory name.
  EXPECT_EQ(directoryOf("/c.json"), "/");
  EXPECT_EQ(directoryOf("c.json"), ".");
  EXPECT_EQ(joinPath("/a", "b"), "/a/b");
  EXPECT_EQ(joinPath("/a/", "b"), "/a/b");
}

}  // namespace
}  // namespace mervanto
