// Tests of the simdesk tool's process and audio-process commands.
#include <sstream>

#include <gtest/gtest.h>

#include <ostream>

#include "platform/simdesk/process_file.h"
#include "test-support/fake_clock.h"
#include "test-support/test_directory.h"
#include "tools/simdesk/tool_commands.h"

namespace mervanto::simdesk {
namespace {

// Checks the process and audio-process commands by running them through runToolCommand, then
// loading the files they wrote and comparing whole records. The tests are sequences: later
// commands rely on the processes and objects that earlier ones added. The parameterized fixture
// derives from this class, so each malformed command also meets a newly created desktop, and must
// leave both files at their defaults.
class ProcessCommandsTest : public testing::Test {
 protected:
  // A fatal failure in SetUp skips the test body, so no test goes on without its desktop.
  void SetUp() override { ASSERT_EQ(run({"create"}), kToolOk); }
  int run(std::vector<std::string> command) {
    // Only the error text is emptied; out_ keeps growing from one command to the next.
    err_.str("");
    return runToolCommand(dir_.path(), command, clock_, out_, err_);
  }
  ProcessesDescription processes() { return loadProcesses(dir_.path(), nullptr).value(); }
  AudioProcessesDescription audio() { return loadAudioProcesses(dir_.path(), nullptr).value(); }

  TestDirectory dir_;
  FakeClock clock_;
  std::ostringstream out_;
  std::ostringstream err_;
};

TEST_F(ProcessCommandsTest, ProcessesAreAddedExitedAndForgotten) {
  ASSERT_EQ(run({"add-process", "4101", "--parent-pid", "4100", "--executable-path", "/A.app/r"}),
            kToolOk)
      << err_.str();
  ASSERT_EQ(run({"add-process", "4102"}), kToolOk);
  // Process 4102 was added without options and gets parent pid 1 and an empty executable path.
  EXPECT_EQ(processes().processes,
            (std::vector<SimProcess>{{4101, 4100, "/A.app/r", false}, {4102, 1, {}, false}}));
  EXPECT_EQ(run({"add-process", "4102"}), kToolFailed);

  ASSERT_EQ(run({"process", "4101", "exit"}), kToolOk);
  EXPECT_TRUE(processes().process(4101)->exited);
  // An exited pid may be used again.
  ASSERT_EQ(run({"add-process", "4101", "--parent-pid", "7"}), kToolOk);
  // The exited record is replaced whole: the old executable path is gone, not inherited by the new
  // process.
  EXPECT_EQ(*processes().process(4101), (SimProcess{4101, 7, {}, false}));

  ASSERT_EQ(run({"process", "4102", "forget"}), kToolOk);
  EXPECT_EQ(processes().process(4102), nullptr);
  EXPECT_EQ(run({"process", "4102", "exit"}), kToolFailed);
}

TEST_F(ProcessCommandsTest, AudioProcessesRecordFailAndGo) {
  ASSERT_EQ(run({"add-audio-process", "90", "--pid", "4400", "--bundle-id", "com.example.Call"}),
            kToolOk)
      << err_.str();
  ASSERT_EQ(run({"add-audio-process", "91", "--recording"}), kToolOk);
  // Object 91 was given neither a pid nor a bundle identifier, and both are stored as absent, not
  // as zero or an empty string.
  EXPECT_EQ(audio().processes,
            (std::vector<SimAudioProcess>{{90, 4400, "com.example.Call", false, {}},
                                          {91, std::nullopt, std::nullopt, true, {}}}));
  EXPECT_EQ(run({"add-audio-process", "90"}), kToolFailed);

  ASSERT_EQ(run({"audio-process", "90", "record"}), kToolOk);
  ASSERT_EQ(run({"audio-process", "90", "fail", "piri", "560947818"}), kToolOk);
  ASSERT_EQ(run({"audio-process", "90", "fail", "ppid", "-50"}), kToolOk);
  EXPECT_TRUE(audio().process(90)->runningInput);
  // Failures are kept by property, so the two codes stand side by side.
  EXPECT_EQ(audio().process(90)->failures,
            (std::map<std::string, int32_t>{{"piri", 560947818}, {"ppid", -50}}));
  ASSERT_EQ(run({"audio-process", "90", "heal", "piri"}), kToolOk);
  ASSERT_EQ(run({"audio-process", "90", "stop"}), kToolOk);
  // heal removed piri alone, and stop left the remaining ppid failure in place.
  EXPECT_EQ(*audio().process(90),
            (SimAudioProcess{90, 4400, "com.example.Call", false, {{"ppid", -50}}}));

  ASSERT_EQ(run({"audio-process-list", "fail", "1852797029"}), kToolOk);
  EXPECT_EQ(audio().listStatus, 1852797029);
  ASSERT_EQ(run({"audio-process-list", "ok"}), kToolOk);
  EXPECT_EQ(audio().listStatus, 0);

  ASSERT_EQ(run({"audio-process", "91", "remove"}), kToolOk);
  EXPECT_EQ(audio().processes.size(), 1u);
  EXPECT_EQ(run({"audio-process", "91", "record"}), kToolFailed);
}

// One refused command line. The name becomes part of the generated test's name, so it must be
// unique and made of letters, digits or underscores.
struct BadProcessCommand {
  const char* name;
  std::vector<std::string> command;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// BadProcessCommand.
void PrintTo(const BadProcessCommand& c, std::ostream* out) {
  *out << c.name;
}

class ProcessCommandsUsageTest : public ProcessCommandsTest,
                                 public testing::WithParamInterface<BadProcessCommand> {};

TEST_P(ProcessCommandsUsageTest, IsAUsageError) {
  EXPECT_EQ(run(GetParam().command), kToolUsage);
  EXPECT_NE(err_.str().find("usage:"), std::string::npos);
  EXPECT_EQ(processes(), ProcessesDescription{});
  EXPECT_EQ(audio(), AudioProcessesDescription{});
}

// The audio-process cases name object 90, which does not exist here. That they still end as usage
// errors shows that the words are checked before the object is looked up.
INSTANTIATE_TEST_SUITE_P(
    Commands, ProcessCommandsUsageTest,
    testing::Values(BadProcessCommand{"NoPid", {"add-process"}},
                    BadProcessCommand{"ZeroPid", {"add-process", "0"}},
                    BadProcessCommand{"UnknownOption", {"add-process", "5", "--bundle-id", "x"}},
                    BadProcessCommand{"UnknownProcessAction", {"process", "5", "kill"}},
                    BadProcessCommand{"SystemObject", {"add-audio-process", "1"}},
                    BadProcessCommand{"UnknownProperty",
                                      {"audio-process", "90", "fail", "pxyz", "5"}},
                    BadProcessCommand{"ZeroStatus", {"audio-process", "90", "fail", "piri", "0"}},
                    BadProcessCommand{"ListWithoutStatus", {"audio-process-list", "fail"}},
                    BadProcessCommand{"ListUnknownAction", {"audio-process-list", "maybe"}}),
    [](const testing::TestParamInfo<BadProcessCommand>& tested) {
      return std::string(tested.param.name);
    });

}  // namespace
}  // namespace mervanto::simdesk
