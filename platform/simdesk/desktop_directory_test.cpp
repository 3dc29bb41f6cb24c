// Tests of where the desktop lives: the environment variable and the private default.
#include "platform/simdesk/desktop_directory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/simdesk/desktop_file.h"
#include "test-support/test_directory.h"

namespace mervanto::simdesk {
namespace {

// Checks which directory is chosen and what the default one contains, by pointing the environment
// at a temporary directory. The fixture saves both variables, clears one and redirects the other
// before each test, and puts them back afterwards, so the tests work apart from the desktop of the
// user who runs them.
SimApplication applicationWithPid(int32_t pid) {
  SimApplication app;
  app.pid = pid;
  return app;
}

// Points MERVANTO_SIMDESK and XDG_RUNTIME_DIR where a test wants them, and back.
class DesktopDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    save("MERVANTO_SIMDESK", &savedDesktop_);
    save("XDG_RUNTIME_DIR", &savedRuntime_);
    ::unsetenv("MERVANTO_SIMDESK");
    ::setenv("XDG_RUNTIME_DIR", base_.path().c_str(), 1);
  }
  void TearDown() override {
    restore("MERVANTO_SIMDESK", savedDesktop_);
    restore("XDG_RUNTIME_DIR", savedRuntime_);
  }
  // With effective user id 1000 this ends in "/mervanto-simdesk-1000", below the redirected
  // runtime directory.
  std::string defaultPath() const {
    return base_.path() + "/mervanto-simdesk-" + std::to_string(::geteuid());
  }

  // A fixture member outlives TearDown, so the directory exists for as long as XDG_RUNTIME_DIR
  // names it.
  TestDirectory base_;

 private:
  static void save(const char* name, std::optional<std::string>* slot) {
    // An unset variable leaves the slot empty, which makes restore unset it again. The value is
    // copied because a later setenv may invalidate the pointer from getenv.
    if (const char* value = std::getenv(name)) *slot = value;
  }
  static void restore(const char* name, const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  std::optional<std::string> savedDesktop_;
  std::optional<std::string> savedRuntime_;
};

TEST_F(DesktopDirectoryTest, EnvironmentVariableWinsAsGiven) {
  ::setenv("MERVANTO_SIMDESK", "/not/made/yet", 1);
  EXPECT_EQ(resolveDesktopDirectory(), "/not/made/yet");
  ::setenv("MERVANTO_SIMDESK", "", 1);
  EXPECT_EQ(resolveDesktopDirectory(), defaultPath()) << "empty counts as unset";
}

TEST_F(DesktopDirectoryTest, DefaultIsAPrivateEmptyDesktopWithEverythingGranted) {
  auto directory = resolveDesktopDirectory();
  ASSERT_EQ(directory, defaultPath());
  struct stat st {};
  ASSERT_EQ(::lstat(directory->c_str(), &st), 0);
  // The mask takes in the setuid, setgid and sticky bits too, so 01700 would fail just as 0755
  // would.
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  std::string error;
  EXPECT_EQ(readRegularFile(joinPath(*directory, kDesktopFile)).has_value(), true);
  EXPECT_EQ(loadDesktop(*directory, &error), DesktopDescription{});
  EXPECT_TRUE(loadPermissions(*directory, &error)->granted(kAccessibilityPermission));
}

TEST_F(DesktopDirectoryTest, DefaultKeepsAnExistingDesktop) {
  auto directory = defaultDesktopDirectory();
  ASSERT_TRUE(directory.has_value());
  DesktopDescription desktop;
  desktop.applications.push_back(applicationWithPid(12));
  ASSERT_TRUE(saveDesktop(*directory, desktop));
  // The second call finds the desktop file and must leave pid 12 in place.
  ASSERT_TRUE(defaultDesktopDirectory().has_value());
  std::string error;
  EXPECT_EQ(loadDesktop(*directory, &error), desktop);
}

TEST_F(DesktopDirectoryTest, DefaultRefusesAPlantedLink) {
  TestDirectory elsewhere;
  ASSERT_EQ(::symlink(elsewhere.path().c_str(), defaultPath().c_str()), 0);
  EXPECT_EQ(defaultDesktopDirectory(), std::nullopt);
  // Shows that the refusal came before any desktop file was written through the link.
  EXPECT_FALSE(fileStamp(elsewhere.file(kDesktopFile)).exists);
}

}  // namespace
}  // namespace mervanto::simdesk
