// Tests of the file helpers: atomic writes, no-follow reads, removal, stamps, locks.
#include "platform/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "test-support/test_directory.h"

namespace mervanto {
namespace {

namespace fs = std::filesystem;

mode_t modeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0);
  return st.st_mode & 07777;
}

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

class AtomicWriteModeTest : public FilesTest, public ::testing::WithParamInterface<mode_t> {};

TEST_P(AtomicWriteModeTest, WritesContentsWithTheGivenMode) {
  std::string path = dir_.file("state.json");
  ASSERT_TRUE(writeFileAtomically(path, "first", GetParam()));
  EXPECT_EQ(readRegularFile(path), "first");
  EXPECT_EQ(modeOf(path), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Modes, AtomicWriteModeTest, ::testing::Values(0600, 0644, 0400));

TEST_F(FilesTest, AtomicWriteReplacesAndLeavesNoTemporary) {
  std::string path = dir_.file("state.json");
  ASSERT_TRUE(writeFileAtomically(path, "a much longer first version"));
  ASSERT_TRUE(writeFileAtomically(path, "second"));
  EXPECT_EQ(readRegularFile(path), "second");
  EXPECT_EQ(entriesIn(dir_.path()), 1u);
}

TEST_F(FilesTest, AtomicWriteReplacesALinkInsteadOfFollowingIt) {
  std::string victim = dir_.file("victim");
  std::string path = dir_.file("state.json");
  ASSERT_TRUE(writeFileAtomically(victim, "precious"));
  ASSERT_EQ(::symlink(victim.c_str(), path.c_str()), 0);

  ASSERT_TRUE(writeFileAtomically(path, "new"));
  EXPECT_EQ(readRegularFile(victim), "precious");
  EXPECT_FALSE(fs::is_symlink(path));
  EXPECT_EQ(readRegularFile(path), "new");
}

TEST_F(FilesTest, AtomicWriteIntoAMissingDirectoryFails) {
  std::string path = dir_.file("missing/state.json");
  EXPECT_FALSE(writeFileAtomically(path, "x"));
  EXPECT_FALSE(fs::exists(dir_.file("missing")));
}

TEST_F(FilesTest, ReadRefusesEverythingButARegularFile) {
  std::string regular = dir_.file("regular");
  ASSERT_TRUE(writeFileAtomically(regular, "content"));
  ASSERT_EQ(::symlink(regular.c_str(), dir_.file("link").c_str()), 0);
  ASSERT_EQ(::mkdir(dir_.file("directory").c_str(), 0700), 0);
  ASSERT_EQ(::mkfifo(dir_.file("fifo").c_str(), 0600), 0);

  EXPECT_EQ(readRegularFile(regular), "content");
  for (const char* name : {"link", "directory", "fifo", "missing"}) {
    EXPECT_EQ(readRegularFile(dir_.file(name)), std::nullopt) << name;
  }
}

TEST_F(FilesTest, ReadsAnEmptyFileAsEmptyNotAbsent) {
  std::string path = dir_.file("empty");
  ASSERT_TRUE(writeFileAtomically(path, ""));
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
  EXPECT_TRUE(removeFile(target)) << "already gone counts as removed";
}

TEST_F(FilesTest, StampChangesWhenTheFileIsReplacedWithTheSameSize) {
  std::string path = dir_.file("desktop.json");
  EXPECT_FALSE(fileStamp(path).exists);
  ASSERT_TRUE(writeFileAtomically(path, "aaaa"));
  FileStamp first = fileStamp(path);
  EXPECT_TRUE(first.exists);
  EXPECT_EQ(first, fileStamp(path));
  ASSERT_TRUE(writeFileAtomically(path, "bbbb"));
  EXPECT_NE(first, fileStamp(path));
}

TEST_F(FilesTest, LockExcludesOtherHoldersUntilReleased) {
  std::string lockPath = dir_.file("switches.lock");
  int other = ::open(lockPath.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(other, 0);
  {
    auto lock = FileLock::acquire(lockPath);
    ASSERT_TRUE(lock.has_value());
    FileLock moved = std::move(*lock);
    EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0);
  }
  EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
  ::close(other);
}

TEST_F(FilesTest, LockRefusesALinkedLockFile) {
  std::string target = dir_.file("target");
  ASSERT_TRUE(writeFileAtomically(target, ""));
  ASSERT_EQ(::symlink(target.c_str(), dir_.file("lock").c_str()), 0);
  EXPECT_FALSE(FileLock::acquire(dir_.file("lock")).has_value());
}

TEST(PathsTest, DirectoryOfAndJoin) {
  EXPECT_EQ(directoryOf("/a/b/c.json"), "/a/b");
  EXPECT_EQ(directoryOf("/c.json"), "/");
  EXPECT_EQ(directoryOf("c.json"), ".");
  EXPECT_EQ(joinPath("/a", "b"), "/a/b");
  EXPECT_EQ(joinPath("/a/", "b"), "/a/b");
}

}  // namespace
}  // namespace mervanto
