// Tests of which process a stream's recording is given: on a table of processes
// written as /proc would show them, and on this machine's own processes.
#include "platform/linux/recording_process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <ostream>

#include "test-support/test_directory.h"

namespace mervanto::linuxdesk {
namespace {

namespace fs = std::filesystem;

// The uid that every table case passes to recordingProcess: a process counts as a relay, or as a
// relay's client, only when its status shows this one.
constexpr uint32_t kOurs = 1000;
constexpr uint32_t kOtherUser = 1001;
// Target text of a process's ns/pid link. Equal text means the same pid namespace, so kHost and
// kSandbox need only differ from each other.
constexpr char kHost[] = "pid:[4026531836]";
constexpr char kSandbox[] = "pid:[4026532500]";

// Pids of the table below.
constexpr int32_t kShell = 4000, kRecorder = 4100, kChild = 4101, kGrandchild = 4102;
// kVictim has the tested uid but hangs directly below init, so when its pid is declared through
// kRecorder only the ancestry walk can refuse it.
constexpr int32_t kVictim = 5200, kOtherUsersProcess = 6000;
// Each differs from a plain relay in one respect: owner, a " (deleted)" suffix on the exe link, or
// a path that merely ends like a relay's. The last one holds the comparison to the whole path.
constexpr int32_t kPulseLayer = 900, kOtherUsersPulseLayer = 901, kUpgradedPulseLayer = 902,
                  kPortal = 903, kLookAlike = 904;
// A sandbox started by 6999: its first process (1 inside) and two children (2, 3).
constexpr int32_t kSandboxFirst = 7000, kSandboxed = 7001, kSandboxedSibling = 7002;
// Two processes that name each other as parent (a table /proc would never show).
constexpr int32_t kLoopA = 8000, kLoopB = 8001;
// Must stay out of the table: it has no directory, so every read about it fails.
constexpr int32_t kGone = 9999;

// `pidInside` is the number the process has in its own namespace; 0 means it has none besides
// `pid`, and its NSpid line then holds a single number.
struct FakeProcess {
  int32_t pid;
  int32_t parent;
  uint32_t uid;
  const char* exe;
  const char* space = kHost;
  int32_t pidInside = 0;
};

// A /proc of a desktop with the PulseAudio layer, the portal and a sandbox.
class FakeProc {
 public:
  FakeProc() {
    for (const FakeProcess& p : std::initializer_list<FakeProcess>{
             {1, 0, 0, "/usr/lib/systemd/systemd"},
             {kPulseLayer, 1, kOurs, "/usr/bin/pipewire"},
             {kOtherUsersPulseLayer, 1, kOtherUser, "/usr/bin/pipewire"},
             {kUpgradedPulseLayer, 1, kOurs, "/usr/bin/pipewire (deleted)"},
             {kPortal, 1, kOurs, "/usr/libexec/xdg-desktop-portal"},
             {kLookAlike, 1, kOurs, "/home/user/usr/bin/pipewire"},
             {kShell, 1, kOurs, "/usr/bin/bash"},
             {kRecorder, kShell, kOurs, "/usr/bin/pw-cat"},
             {kChild, kRecorder, kOurs, "/usr/bin/pw-cat"},
             {kGrandchild, kChild, kOurs, "/usr/bin/pw-cat"},
             {kVictim, 1, kOurs, "/opt/bank/bankapp"},
             {kOtherUsersProcess, 1, kOtherUser, "/usr/bin/pw-cat"},
             {6999, 1, kOurs, "/usr/bin/bwrap"},
             {kSandboxFirst, 6999, kOurs, "/usr/bin/bwrap", kSandbox, 1},
             {kSandboxed, kSandboxFirst, kOurs, "/app/bin/recorder", kSandbox, 2},
             {kSandboxedSibling, kSandboxFirst, kOurs, "/app/bin/recorder", kSandbox, 3},
             {kLoopA, kLoopB, kOurs, "/usr/bin/pw-cat"},
             {kLoopB, kLoopA, kOurs, "/usr/bin/pw-cat"},
         }) {
      add(p);
    }
  }
  const std::string& root() const { return directory_.path(); }

 private:
  // Writes just the entries that the lookups need: the exe and ns/pid links, the parent as the
  // fourth field of stat, and the uids and namespace pids in status. The links dangle, which is
  // fine because their text is what counts.
  void add(const FakeProcess& p) {
    fs::path dir = fs::path(directory_.path()) / std::to_string(p.pid);
    fs::create_directories(dir / "ns");
    fs::create_symlink(p.exe, dir / "exe");
    fs::create_symlink(p.space, dir / "ns" / "pid");
    std::ofstream(dir / "stat") << p.pid << " (process) S " << p.parent << " 0 0 0\n";
    std::ofstream status(dir / "status");
    // effectiveUid searches for "\nUid:" with its line feed, so another line has to come before
    // Uid.
    status << "Name:\tprocess\nTgid:\t" << p.pid << "\nPPid:\t" << p.parent << "\nUid:\t" << p.uid
           << "\t" << p.uid << "\t" << p.uid << "\t" << p.uid << "\nNSpid:\t" << p.pid;
    // NSpid runs from the outermost namespace inwards: kSandboxed gets "7001", a tab, then "2".
    if (p.pidInside != 0) status << "\t" << p.pidInside;
    status << "\n";
  }
  TestDirectory directory_;
};

struct RecordingCase {
  const char* name;
  std::optional<int32_t> declared;
  std::optional<int32_t> connected;
  std::optional<int32_t> expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RecordingCase. A failure then shows the case's name instead of its raw bytes.
void PrintTo(const RecordingCase& c, std::ostream* out) {
  *out << c.name;
}

// One table serves all cases: it is built before the first and deleted after the last. This works
// because the cases only read it; one that changed a process would affect those after it.
class RecordingProcessTest : public testing::TestWithParam<RecordingCase> {
 protected:
  static FakeProc* proc_;
  static void SetUpTestSuite() { proc_ = new FakeProc; }
  static void TearDownTestSuite() {
    delete proc_;
    proc_ = nullptr;
  }
};
FakeProc* RecordingProcessTest::proc_ = nullptr;

TEST_P(RecordingProcessTest, GivesTheProcessTheKernelVouchesFor) {
  EXPECT_EQ(recordingProcess(GetParam().declared, GetParam().connected, proc_->root(), kOurs),
            GetParam().expected);
}

constexpr std::nullopt_t kNone = std::nullopt;

// Worked examples: 4102 declared through 4100 climbs 4102, 4101, 4100 and matches, so the
// grandchild is given. 8000 climbs to 8001 and back until the generation limit ends the walk, so
// the connected 4100 is given. In the sandbox, 2 stands for 7001, whose parent is 7000: it is
// accepted when 7000 connected. 3 stands for 7002, which climbs to 7000 and 6999 without meeting
// 7001, so a connected 7001 keeps the recording.
INSTANTIATE_TEST_SUITE_P(
    Processes, RecordingProcessTest,
    testing::Values(
        // A client that connected by itself.
        RecordingCase{"ClientDeclaringItself", kRecorder, kRecorder, kRecorder},
        RecordingCase{"ClientDeclaringNothing", kNone, kRecorder, kRecorder},
        RecordingCase{"ClientDeclaringAnotherApplication", kVictim, kRecorder, kRecorder},
        RecordingCase{"ClientDeclaringInit", 1, kRecorder, kRecorder},
        RecordingCase{"ClientDeclaringItsParent", kShell, kRecorder, kRecorder},
        RecordingCase{"ClientDeclaringAProcessThatIsGone", kGone, kRecorder, kRecorder},
        RecordingCase{"ClientDeclaringItsChild", kChild, kRecorder, kChild},
        RecordingCase{"ClientDeclaringItsGrandchild", kGrandchild, kRecorder, kGrandchild},
        RecordingCase{"ClientDeclaringAProcessWhoseParentsGoRound", kLoopA, kRecorder, kRecorder},
        // A relay of the session that connected for its client.
        RecordingCase{"PulseLayerPassesOnItsClientsPid", kRecorder, kPulseLayer, kRecorder},
        RecordingCase{"PulseLayerClientDeclaringNothing", kNone, kPulseLayer, kNone},
        RecordingCase{"PulseLayerClientDeclaringAnotherUsersProcess", kOtherUsersProcess,
                      kPulseLayer, kNone},
        RecordingCase{"PulseLayerClientDeclaringInit", 1, kPulseLayer, kNone},
        RecordingCase{"PulseLayerClientDeclaringAProcessThatIsGone", kGone, kPulseLayer, kNone},
        RecordingCase{"PulseLayerReplacedByAnUpgradeWhileItRuns", kRecorder, kUpgradedPulseLayer,
                      kRecorder},
        RecordingCase{"PortalPassesOnItsClientsPid", kRecorder, kPortal, kRecorder},
        // Not a relay: the process that connected records.
        RecordingCase{"AnotherUsersPulseLayer", kRecorder, kOtherUsersPulseLayer,
                      kOtherUsersPulseLayer},
        RecordingCase{"ProgramNamedLikeARelayElsewhere", kVictim, kLookAlike, kLookAlike},
        // Nothing connected: no process.
        RecordingCase{"NoProcessConnected", kRecorder, kNone, kNone},
        // A client in a sandbox declares pids as its namespace numbers them.
        RecordingCase{"SandboxedClientDeclaringItself", 2, kSandboxed, kSandboxed},
        RecordingCase{"SandboxedClientDeclaringItsChild", 2, kSandboxFirst, kSandboxed},
        RecordingCase{"SandboxedClientDeclaringItsSibling", 3, kSandboxed, kSandboxed},
        RecordingCase{"SandboxedClientDeclaringTheSandboxsFirstProcess", 1, kSandboxed,
                      kSandboxed}),
    [](const testing::TestParamInfo<RecordingCase>& tested) {
      // GoogleTest builds the test's name from this, so case names must be unique and hold only
      // letters and digits.
      return std::string(tested.param.name);
    });

// This machine's /proc: its status and stat files read as the table's are.
TEST(RecordingProcessRealTest, ChildOfTheProcessThatConnectedAndAStrangerThatDidNot) {
  pid_t child = ::fork();
  // Stops here on a failed fork: with -1 as the pid, the kill below would signal every process
  // this one may signal.
  ASSERT_GE(child, 0);
  // The child only has to exist while the parent looks it up. It leaves through _exit so that it
  // never runs the rest of the tests or the parent's exit handlers.
  if (child == 0) {
    ::pause();
    ::_exit(0);
  }
  // These are EXPECTs, not ASSERTs, so that a failure still reaches the kill and the wait. The
  // child's parent is this process, so the walk matches after one step.
  EXPECT_EQ(recordingProcess(child, ::getpid(), "/proc", ::geteuid()), child);
  // The walk from the parent leads only further up, away from this process, so the declared pid is
  // dropped for the connected one.
  EXPECT_EQ(recordingProcess(::getppid(), ::getpid(), "/proc", ::geteuid()), ::getpid());
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
}

}  // namespace
}  // namespace mervanto::linuxdesk
