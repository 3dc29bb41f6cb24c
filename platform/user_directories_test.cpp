// Tests of the per-user directories: TMPDIR, the private directory rules.
#include "platform/user_directories.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "test-support/test_directory.h"

namespace mervanto {
namespace {

// Sets or clears one environment variable for the life of the guard.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnvironment() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

struct stat statOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

std::string uidSuffix() {
  return "-" + std::to_string(::geteuid());
}

TEST(UserTemporaryDirectoryTest, TakesTmpdirWithoutTrailingSlash) {
  ScopedEnvironment tmpdir("TMPDIR", "/some/where/");
  EXPECT_EQ(userTemporaryDirectory(), "/some/where");
}

TEST(UserTemporaryDirectoryTest, EmptyTmpdirFallsBackToThePrivatePerUserDirectory) {
  ScopedEnvironment tmpdir("TMPDIR", "");
  auto directory = userTemporaryDirectory();
  ASSERT_TRUE(directory.has_value());
  EXPECT_EQ(*directory, "/tmp/mervanto" + uidSuffix());
  struct stat st = statOf(*directory);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0700u);
}

class PrivateDirectoryTest : public ::testing::Test {
 protected:
  TestDirectory base_;
};

TEST_F(PrivateDirectoryTest, CreatesUnderTheRuntimeDirectoryWithMode0700) {
  ScopedEnvironment runtime("XDG_RUNTIME_DIR", base_.path().c_str());
  auto directory = privateUserDirectory("mervanto-simdesk");
  ASSERT_TRUE(directory.has_value());
  EXPECT_EQ(*directory, base_.path() + "/mervanto-simdesk" + uidSuffix());
  EXPECT_EQ(statOf(*directory).st_mode & 07777, 0700u);
  EXPECT_EQ(privateUserDirectory("mervanto-simdesk"), directory) << "existing one is reused";
}

TEST_F(PrivateDirectoryTest, RefusesNamesThatAreNotOneComponent) {
  ScopedEnvironment runtime("XDG_RUNTIME_DIR", base_.path().c_str());
  EXPECT_EQ(privateUserDirectory(""), std::nullopt);
  EXPECT_EQ(privateUserDirectory("a/b"), std::nullopt);
}

TEST_F(PrivateDirectoryTest, FixesTheModeOfOurOwnDirectory) {
  std::string path = base_.file("open");
  ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0777), 0);
  EXPECT_EQ(ensurePrivateDirectory(path), path);
  EXPECT_EQ(statOf(path).st_mode & 07777, 0700u);
}

TEST_F(PrivateDirectoryTest, RefusesALinkEvenToAGoodDirectory) {
  std::string real = base_.file("real");
  std::string link = base_.file("link");
  ASSERT_EQ(::mkdir(real.c_str(), 0700), 0);
  ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
  EXPECT_EQ(ensurePrivateDirectory(link), std::nullopt);
}

TEST_F(PrivateDirectoryTest, RefusesARegularFile) {
  std::string path = base_.file("file");
  ASSERT_TRUE(writeFileAtomically(path, ""));
  EXPECT_EQ(ensurePrivateDirectory(path), std::nullopt);
}

TEST_F(PrivateDirectoryTest, RefusesADirectoryOfAnotherUserAndLeavesItsMode) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a directory away";
  std::string path = base_.file("theirs");
  ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
  ASSERT_EQ(::chown(path.c_str(), 12345, 12345), 0);
  EXPECT_EQ(ensurePrivateDirectory(path), std::nullopt);
  EXPECT_EQ(statOf(path).st_mode & 07777, 0755u);
}

}  // namespace
}  // namespace mervanto
