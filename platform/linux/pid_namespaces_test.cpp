// Tests of placing a pid reported from inside a pid namespace, on a table of
// processes written as /proc would show them, and on a real namespace.
#include "platform/linux/pid_namespaces.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "test-support/process_harness.h"
#include "test-support/test_directory.h"

namespace mervanto::linuxdesk {
namespace {

namespace fs = std::filesystem;

constexpr char kHost[] = "pid:[4026531836]";
constexpr char kSandbox[] = "pid:[4026532500]";
constexpr char kOtherSandbox[] = "pid:[4026532600]";

// A /proc of a host with two sandboxes.
class FakeProc {
 public:
  FakeProc() {
    add(1, kHost, "1");
    add(2, kHost, "2");
    add(700, kHost, "700");
    // The sandbox's first process and its application.
    add(5000, kSandbox, "5000\t1");
    add(5002, kSandbox, "5002\t2");
    add(5003, kSandbox, "5003\t3");
    // Another sandbox, whose own pid 3 is not the first one's.
    add(6000, kOtherSandbox, "6000\t1");
    add(6003, kOtherSandbox, "6003\t3");
    // A process whose status has no NSpid line (an old kernel).
    add(800, kHost, std::nullopt);
  }
  const std::string& root() const { return directory_.path(); }

 private:
  void add(int pid, const char* space, std::optional<std::string> nspids) {
    fs::path dir = fs::path(directory_.path()) / std::to_string(pid);
    fs::create_directories(dir / "ns");
    fs::create_symlink(space, dir / "ns" / "pid");
    std::ofstream status(dir / "status");
    status << "Name:\tprocess\nTgid:\t" << pid << "\n";
    if (nspids) status << "NSpid:\t" << *nspids << "\n";
    status << "PPid:\t1\n";
  }
  TestDirectory directory_;
};

struct PlaceCase {
  const char* name;
  int32_t reported;
  int32_t witness;
  int32_t expected;
};

void PrintTo(const PlaceCase& c, std::ostream* out) {
  *out << c.name;
}

class PidNamespacesTest : public testing::TestWithParam<PlaceCase> {
 protected:
  static FakeProc* proc_;
  static void SetUpTestSuite() { proc_ = new FakeProc; }
  static void TearDownTestSuite() {
    delete proc_;
    proc_ = nullptr;
  }
};
FakeProc* PidNamespacesTest::proc_ = nullptr;

TEST_P(PidNamespacesTest, PlacesThePid) {
  EXPECT_EQ(pidOutsideNamespace(GetParam().reported, GetParam().witness, proc_->root()),
            GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Processes, PidNamespacesTest,
    testing::Values(PlaceCase{"WitnessOnTheHostKeepsThePid", 2, 700, 2},
                    PlaceCase{"WitnessIsTheReportedProcess", 2, 5002, 5002},
                    PlaceCase{"AnotherProcessOfTheWitnesssSandbox", 3, 5002, 5003},
                    PlaceCase{"SamePidInAnotherSandboxIsNotTaken", 3, 6000, 6003},
                    PlaceCase{"PidUnknownInTheSandboxGivesTheWitness", 9, 5002, 5002},
                    PlaceCase{"UnreadableWitnessKeepsThePid", 4, 9999, 4},
                    PlaceCase{"WitnessWithoutNamespaceLineKeepsThePid", 4, 800, 4}),
    [](const testing::TestParamInfo<PlaceCase>& tested) { return std::string(tested.param.name); });

// A real pid namespace (needs the right to make one: root, or user namespaces).
TEST(PidNamespacesRealTest, PlacesAProcessOfARealNamespace) {
  if (::access("/usr/bin/unshare", X_OK) != 0) GTEST_SKIP() << "unshare is not installed";
  // Inside: a shell (pid 1) that starts a sleeper (pid 2) and waits.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::execl("/usr/bin/unshare", "unshare", "--pid", "--fork", "sh", "-c", "sleep 30 & wait",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // The namespace's first process is unshare's child; the sleeper is its child.
  pid_t shell = -1, sleeper = -1;
  for (int tries = 0; tries < 200 && sleeper < 0; ++tries) {
    auto shells = childProcessesOf(child);
    if (!shells.empty()) {
      shell = shells[0];
      auto sleepers = childProcessesOf(shell);
      if (!sleepers.empty()) sleeper = sleepers[0];
    }
    if (sleeper < 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  int status = 0;
  if (sleeper < 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    GTEST_SKIP() << "no pid namespace could be made here";
  }
  EXPECT_EQ(pidOutsideNamespace(2, shell), sleeper);
  EXPECT_EQ(pidOutsideNamespace(1, sleeper), shell);
  // Outside the namespace a pid keeps its meaning.
  EXPECT_EQ(pidOutsideNamespace(2, ::getpid()), 2);
  ::kill(sleeper, SIGKILL);
  ::kill(shell, SIGKILL);
  ::kill(child, SIGKILL);
  ::waitpid(child, &status, 0);
}

}  // namespace
}  // namespace mervanto::linuxdesk
