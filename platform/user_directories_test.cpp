// Tests of the per-user directories: TMPDIR, the private directory rules.
#include "platform/user_directories.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "test-support/scoped_environment.h"
#include "test-support/test_directory.h"

namespace mervanto {
namespace {

// Exercises the directory rules on the real file system: tests make directories, links or files,
// point TMPDIR or XDG_RUNTIME_DIR at them, call the function and compare the path and the mode
// bits that result. The main fixture redirects XDG_RUNTIME_DIR to a directory of its own, so a
// fallback made there can be told from one under /tmp. Two tests override that and reach the real
// per-user directory in /tmp. The tests that give a directory to another user run only as root.
struct stat statOf(const std::string& path) {
  struct stat st {};
  // lstat reports a link as a link instead of describing its target. A fatal ASSERT cannot stand
  // here, because it returns without a value.
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

// Takes the effective user id, the one that names the directories and must own them; for user 1000
// the suffix is "-1000".
std::string uidSuffix() {
  return "-" + std::to_string(::geteuid());
}

class UserTemporaryDirectoryTest : public ::testing::Test {
 protected:
  // A directory under the test's own with `mode` (set after creation, so the umask
  // does not narrow it).
  std::string directoryWithMode(const std::string& name, mode_t mode) {
    // The name must be new within the test, since mkdir fails on an existing one.
    std::string path = base_.file(name);
    EXPECT_EQ(::mkdir(path.c_str(), 0700), 0);
    EXPECT_EQ(::chmod(path.c_str(), mode), 0);
    return path;
  }
  // The per-user directory the fallback makes under the runtime directory.
  std::string fallback() const { return runtime_.path() + "/mervanto" + uidSuffix(); }

  TestDirectory base_;
  TestDirectory runtime_;
  // Declared after runtime_ because its initializer reads runtime_.path(), and members are built
  // in declaration order.
  ScopedEnvironment runtimeVariable_{"XDG_RUNTIME_DIR", runtime_.path().c_str()};
};

TEST_F(UserTemporaryDirectoryTest, TakesAPrivateTmpdirWithoutTrailingSlash) {
  std::string path = directoryWithMode("tmp", 0700);
  // The slash added here must be gone from the answer, which is compared with the bare path.
  ScopedEnvironment tmpdir("TMPDIR", (path + "/").c_str());
  EXPECT_EQ(userTemporaryDirectory(), path);
  // Readable by others is still private: no one else can add or replace a file.
  ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
  EXPECT_EQ(userTemporaryDirectory(), path);
}

// TMPDIR values that are not private to the user: the per-user directory instead,
// created private, and nothing is made in TMPDIR.
struct SharedTmpdirCase {
  const char* name;
  mode_t mode;
};

// GoogleTest finds this through argument-dependent lookup, so it must stay in the namespace of
// SharedTmpdirCase.
void PrintTo(const SharedTmpdirCase& shared, std::ostream* out) {
  *out << shared.name;
}

// WithParamInterface adds only the parameter; TestWithParam would bring a second ::testing::Test
// base beside the fixture's.
class SharedTmpdirTest : public UserTemporaryDirectoryTest,
                         public ::testing::WithParamInterface<SharedTmpdirCase> {};

TEST_P(SharedTmpdirTest, FallsBackToThePrivatePerUserDirectory) {
  std::string shared = directoryWithMode("shared", GetParam().mode);
  ScopedEnvironment tmpdir("TMPDIR", shared.c_str());
  auto directory = userTemporaryDirectory();
  ASSERT_TRUE(directory.has_value());
  EXPECT_EQ(*directory, fallback());
  // The mask drops the file type but keeps the setuid, setgid and sticky bits: 040700 becomes
  // 0700, while a leftover sticky bit would show as 01700.
  EXPECT_EQ(statOf(*directory).st_mode & 07777, 0700u);
  EXPECT_TRUE(std::filesystem::is_empty(shared));
}

// Each mode has a write bit within 0022: 01777 has both, 0770 and 0720 have the group's 0020, and
// 0703 has the others' 0002. The owner keeps full access throughout, so the directory can still be
// listed afterwards.
INSTANTIATE_TEST_SUITE_P(Modes, SharedTmpdirTest,
                         ::testing::Values(SharedTmpdirCase{"StickyLikeTmp", 01777},
                                           SharedTmpdirCase{"GroupWritable", 0770},
                                           SharedTmpdirCase{"OthersWritable", 0703},
                                           SharedTmpdirCase{"GroupWritableOnly", 0720}),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST_F(UserTemporaryDirectoryTest, MissingOrLinkedTmpdirFallsBack) {
  {
    ScopedEnvironment tmpdir("TMPDIR", base_.file("missing").c_str());
    EXPECT_EQ(userTemporaryDirectory(), fallback());
  }
  // This target would be accepted if named directly, so only the link can cause the fallback.
  std::string real = directoryWithMode("real", 0700);
  std::string link = base_.file("link");
  ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
  ScopedEnvironment tmpdir("TMPDIR", link.c_str());
  EXPECT_EQ(userTemporaryDirectory(), fallback());
}

TEST_F(UserTemporaryDirectoryTest, TmpdirOfAnotherUserFallsBack) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a directory away";
  // Mode 0700 passes the permission rule, which leaves the owner as the sole reason to refuse.
  std::string theirs = directoryWithMode("theirs", 0700);
  ASSERT_EQ(::chown(theirs.c_str(), 12345, 12345), 0);
  ScopedEnvironment tmpdir("TMPDIR", theirs.c_str());
  EXPECT_EQ(userTemporaryDirectory(), fallback());
}

TEST_F(UserTemporaryDirectoryTest, UnusableRuntimeDirectoryFallsBackToTmp) {
  ScopedEnvironment tmpdir("TMPDIR", nullptr);
  // A runtime directory of which the per-user directory cannot be made.
  std::string file = base_.file("not-a-directory");
  // Creating a directory below a regular file fails for root as well, which a directory without
  // write permission would not ensure.
  ASSERT_TRUE(writeFileAtomically(file, ""));
  ScopedEnvironment runtime("XDG_RUNTIME_DIR", file.c_str());
  EXPECT_EQ(userTemporaryDirectory(), "/tmp/mervanto" + uidSuffix());
}

TEST(PrivateDirectoryCheckTest, OnlyARealDirectoryOfTheUserThatNoOneElseMayWrite) {
  TestDirectory base;
  const uid_t me = ::geteuid();
  auto withMode = [&](const char* name, mode_t mode) {
    std::string path = base.file(name);
    EXPECT_EQ(::mkdir(path.c_str(), 0700), 0);
    EXPECT_EQ(::chmod(path.c_str(), mode), 0);
    return path;
  };
  EXPECT_TRUE(isPrivateDirectory(withMode("a", 0700), me));
  EXPECT_TRUE(isPrivateDirectory(withMode("b", 0755), me));
  // The sticky bit alone gives nobody write access, so it does not count against the directory.
  EXPECT_TRUE(isPrivateDirectory(withMode("c", 01700), me));
  EXPECT_FALSE(isPrivateDirectory(withMode("d", 0770), me));
  EXPECT_FALSE(isPrivateDirectory(withMode("e", 0702), me));
  EXPECT_FALSE(isPrivateDirectory(withMode("f", 01777), me));
  // The expected user decides: our own directory is not another user's.
  EXPECT_FALSE(isPrivateDirectory(base.file("a"), me + 1));
  std::string link = base.file("link");
  ASSERT_EQ(::symlink(base.file("a").c_str(), link.c_str()), 0);
  EXPECT_FALSE(isPrivateDirectory(link, me));
  std::string file = base.file("file");
  // Mode 0600 lets neither group nor others write, so the refusal must come from the file type.
  ASSERT_TRUE(writeFileAtomically(file, "", 0600));
  EXPECT_FALSE(isPrivateDirectory(file, me));
  EXPECT_FALSE(isPrivateDirectory(base.file("missing"), me));
}

TEST(UserTemporaryDirectoryFallbackTest, EmptyTmpdirFallsBackToThePrivatePerUserDirectory) {
  // An empty value counts as no TMPDIR, instead of yielding an empty path.
  ScopedEnvironment tmpdir("TMPDIR", "");
  ScopedEnvironment runtime("XDG_RUNTIME_DIR", nullptr);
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
  // The base is usable here, so a refusal can only come from the name. With a slash, "a/b" would
  // lead to a directory two levels below the base.
  ScopedEnvironment runtime("XDG_RUNTIME_DIR", base_.path().c_str());
  EXPECT_EQ(privateUserDirectory(""), std::nullopt);
  EXPECT_EQ(privateUserDirectory("a/b"), std::nullopt);
}

TEST_F(PrivateDirectoryTest, FixesTheModeOfOurOwnDirectory) {
  std::string path = base_.file("open");
  ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0777), 0);
  // Unlike isPrivateDirectory, which only judges and would answer false for 0777, this call
  // repairs the mode and then accepts the directory.
  EXPECT_EQ(ensurePrivateDirectory(path), path);
  EXPECT_EQ(statOf(path).st_mode & 07777, 0700u);
}

TEST_F(PrivateDirectoryTest, RefusesALinkEvenToAGoodDirectory) {
  std::string real = base_.file("real");
  std::string link = base_.file("link");
  ASSERT_EQ(::mkdir(real.c_str(), 0700), 0);
  // The target is ours and already 0700, so following the link would wrongly succeed.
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
  // Root could change this mode, so finding 0755 intact shows that ownership is settled before the
  // mode is touched.
  EXPECT_EQ(statOf(path).st_mode & 07777, 0755u);
}

}  // namespace
}  // namespace mervanto
