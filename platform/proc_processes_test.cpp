// Tests of reading processes from /proc, against this process and a fake /proc.
#include "platform/proc_processes.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ostream>

#include <filesystem>
#include <fstream>

#include "test-support/test_directory.h"

namespace mervanto {
namespace {

TEST(ProcProcessesTest, ReadsThisProcess) {
  ProcProcesses processes;
  auto info = processes.bsdTaskInfo(::getpid());
  ASSERT_TRUE(info);
  EXPECT_EQ(info->parentPid, static_cast<uint32_t>(::getppid()));
  EXPECT_EQ(processes.parentProcessIdentifier(), ::getppid());
  auto path = processes.executablePath(::getpid());
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, std::filesystem::read_symlink("/proc/self/exe").string());
}

TEST(ProcProcessesTest, MissingProcessHasNothing) {
  ProcProcesses processes;
  // Beyond the kernel's largest pid.
  EXPECT_EQ(processes.bsdTaskInfo(INT32_MAX), std::nullopt);
  EXPECT_EQ(processes.executablePath(INT32_MAX), std::nullopt);
  EXPECT_EQ(processes.bsdTaskInfo(0), std::nullopt);
  EXPECT_EQ(processes.bsdTaskInfo(-5), std::nullopt);
}

struct StatCase {
  const char* name;
  std::string stat;
  std::optional<uint32_t> parent;
};

void PrintTo(const StatCase& c, std::ostream* out) {
  *out << c.name;
}

class ProcStatTest : public testing::TestWithParam<StatCase> {};

TEST_P(ProcStatTest, FindsTheParentAfterTheCommand) {
  TestDirectory root;
  std::filesystem::create_directory(root.file("42"));
  std::ofstream(root.file("42/stat")) << GetParam().stat;
  ProcProcesses processes(root.path());
  auto info = processes.bsdTaskInfo(42);
  EXPECT_EQ(info ? std::optional<uint32_t>(info->parentPid) : std::nullopt, GetParam().parent);
}

INSTANTIATE_TEST_SUITE_P(
    Stats, ProcStatTest,
    testing::Values(StatCase{"Plain", "42 (bash) S 7 42 42 0 -1", 7u},
                    StatCase{"CommandWithSpacesAndParentheses", "42 (a) b (c) S 9 1 1", 9u},
                    StatCase{"Truncated", "42 (bash) S", std::nullopt},
                    StatCase{"NotANumber", "42 (bash) S x 1", std::nullopt},
                    StatCase{"NoCommand", "42 bash S 7", std::nullopt}),
    [](const testing::TestParamInfo<StatCase>& tested) { return std::string(tested.param.name); });

}  // namespace
}  // namespace mervanto
