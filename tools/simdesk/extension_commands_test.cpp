// The simdesk commands of the system-extension state and the launchctl stand-in.
#include "tools/simdesk/extension_commands.h"

#include <sys/stat.h>

#include <sstream>

#include <gtest/gtest.h>

#include "platform/simdesk/extension_state.h"
#include "platform/simdesk/launchctl_file.h"
#include "test-support/fake_clock.h"
#include "test-support/test_directory.h"
#include "tools/simdesk/tool_commands.h"

namespace mervanto::simdesk {
namespace {

// Drives the system-extension, install-launchctl and launchctl commands through runToolCommand,
// then reads the stored records back with the platform's loaders. The constructor creates the
// desktop that every test starts from, and each test chains several commands on it, so the order
// of the calls inside a test matters. Both streams are emptied before a command runs, so out and
// err hold the text of the latest command alone.
class ExtensionCommandsTest : public testing::Test {
 protected:
  // The fatal ASSERT macros cannot be used in a constructor, so a failed create is recorded here
  // and the test body still runs.
  ExtensionCommandsTest() { EXPECT_EQ(run({"create"}), kToolOk); }
  int run(const std::vector<std::string>& command) {
    out.str("");
    err.str("");
    return runToolCommand(desk.path(), command, clock, out, err);
  }
  // Loads anew on each call, so a test compares what the last command stored and not a copy it
  // took earlier.
  ExtensionState state() { return loadExtensionState(desk.path(), nullptr).value(); }
  LaunchctlSettings settings() { return loadLaunchctlSettings(desk.path(), nullptr).value(); }

  TestDirectory desk;
  FakeClock clock;
  std::ostringstream out, err;
};

TEST_F(ExtensionCommandsTest, SystemExtensionCommandsSetEachMember) {
  ASSERT_EQ(run({"system-extension", "active", "1.2", "12", "--disabled", "--awaiting-approval"}),
            kToolOk)
      << err.str();
  // The last three members follow the flags: --disabled makes the first of them false, and
  // --awaiting-approval makes the third true. Without --identifier the camera extension's
  // identifier is filled in.
  EXPECT_EQ(state().active, (SystemExtensionProperties{"com.mervanto.desktop.camera.extension",
                                                       "1.2", "12", false, false, true}));
  // A second active command replaces the whole record, so neither --disabled nor
  // --awaiting-approval of the first one carries over.
  ASSERT_EQ(run({"system-extension", "active", "2", "3", "--identifier", "x.extension",
                 "--uninstalling"}),
            kToolOk);
  EXPECT_EQ(state().active,
            (SystemExtensionProperties{"x.extension", "2", "3", true, true, false}));
  ASSERT_EQ(run({"system-extension", "approval", "needed"}), kToolOk);
  ASSERT_EQ(run({"system-extension", "result", "reboot"}), kToolOk);
  ASSERT_EQ(run({"system-extension", "error", "Dom", "-7", "It failed."}), kToolOk);
  ASSERT_EQ(run({"system-extension", "delay", "0.25"}), kToolOk);
  ExtensionState set = state();
  EXPECT_TRUE(set.needsApproval);
  // The word reboot is stored as 1 in the same member that takes a bare code, such as the 5 set
  // further down.
  EXPECT_EQ(set.result, 1);
  EXPECT_EQ(set.error, (SystemExtensionError{"Dom", -7, "It failed."}));
  EXPECT_EQ(set.delay, 0.25);
  ASSERT_EQ(run({"system-extension", "show"}), kToolOk);
  EXPECT_EQ(out.str(), serializeExtensionState(set));
  ASSERT_EQ(run({"system-extension", "none"}), kToolOk);
  ASSERT_EQ(run({"system-extension", "error", "clear"}), kToolOk);
  ASSERT_EQ(run({"system-extension", "result", "5"}), kToolOk);
  EXPECT_FALSE(state().active);
  EXPECT_FALSE(state().error);
  EXPECT_EQ(state().result, 5);
}

TEST_F(ExtensionCommandsTest, InstallLaunchctlCopiesTheStandInAndRecordsWhere) {
  std::string tool = desk.file("bin/launchctl");
  ASSERT_EQ(run({"install-launchctl", tool, "--standin", "/bin/true"}), kToolOk) << err.str();
  struct stat info {};
  ASSERT_EQ(::stat(tool.c_str(), &info), 0);
  EXPECT_TRUE(info.st_mode & S_IXUSR);
  EXPECT_EQ(launchctlLocation(desk.path()), tool);
  // The words are well formed and only the named file is missing, so this is a failed command and
  // not a usage error.
  EXPECT_EQ(run({"install-launchctl", desk.file("b/l"), "--standin", desk.file("none")}),
            kToolFailed);
}

TEST_F(ExtensionCommandsTest, LaunchctlCommandsSetTheAnswersAndShowTheCalls) {
  ASSERT_EQ(run({"launchctl", "bootout", "3"}), kToolOk);
  ASSERT_EQ(run({"launchctl", "bootout-wait", "1"}), kToolOk);
  ASSERT_EQ(run({"launchctl", "other", "9"}), kToolOk);
  // Each status answers one successive print call: the first two calls end with 0 and the third
  // with 113.
  ASSERT_EQ(run({"launchctl", "print", "0", "0", "113"}), kToolOk);
  ASSERT_EQ(run({"launchctl", "hang", "bootout", "print"}), kToolOk);
  LaunchctlSettings set = settings();
  EXPECT_EQ(set.bootout, 3);
  EXPECT_EQ(set.bootoutWait, 1);
  EXPECT_EQ(set.other, 9);
  EXPECT_EQ(set.print, (std::vector<int>{0, 0, 113}));
  EXPECT_EQ(set.hang, (std::vector<std::string>{"bootout", "print"}));
  // The word none empties the list; it is not stored as the name of a command.
  ASSERT_EQ(run({"launchctl", "hang", "none"}), kToolOk);
  EXPECT_TRUE(settings().hang.empty());
  appendLaunchctlCall(desk.path(), {"bootout", "--wait", "gui/1/x"});
  ASSERT_EQ(run({"launchctl", "calls"}), kToolOk);
  EXPECT_EQ(out.str(), "bootout --wait gui/1/x\n");
}

TEST_F(ExtensionCommandsTest, MalformedCommandsAreUsageErrors) {
  // An exit status has eight bits, which makes 256 the first value past the range that bootout
  // accepts.
  for (const auto& command : std::vector<std::vector<std::string>>{
           {"system-extension"},
           {"system-extension", "maybe"},
           {"system-extension", "active", "1.0"},
           {"system-extension", "active", "1.0", "1", "--bogus"},
           {"system-extension", "approval", "perhaps"},
           {"system-extension", "result", "later"},
           {"system-extension", "error", "Dom", "x", "text"},
           {"system-extension", "error", "Dom", "1"},
           {"system-extension", "delay", "-1"},
           {"system-extension", "none", "extra"},
           {"install-launchctl"},
           {"launchctl", "bootout", "256"},
           {"launchctl", "print"},
           {"launchctl", "print", "0", "x"},
           {"launchctl", "explode"},
       }) {
    EXPECT_EQ(run(command), kToolUsage) << testing::PrintToString(command);
  }
  // Both records still equal their defaults, so no refused command wrote anything before its words
  // were found wrong.
  EXPECT_EQ(state(), ExtensionState{});
  EXPECT_EQ(settings(), LaunchctlSettings{});
}

}  // namespace
}  // namespace mervanto::simdesk
