// Tests of the owning application lookup over simulated process chains and against
// this machine's real processes.
#include "process-lookup/owning_application.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <ostream>

#include <filesystem>

#include "platform/proc_processes.h"
#include "test-support/fake_accessibility.h"
#include "test-support/fake_clock.h"
#include "test-support/fake_processes.h"
#include "test-support/running_application_fixture.h"

namespace mervanto {
namespace {

// Feeds the lookup with tables of applications and processes loaded into fakes, and compares the
// identifier it answers with the expected one. The deep chain serves twice, once for its answer
// and once for the number of task info reads. A further test climbs from this test process to its
// real parent, with only the application list simulated. The path decoder has its own table of
// byte strings.
struct App {
  int32_t pid;
  std::optional<std::string> bundleIdentifier;
  std::optional<std::string> bundlePath;
};

// The parent is unsigned, as the lookup reads it from the task info. A missing executablePath
// stands for a process whose path cannot be read.
struct Process {
  int32_t pid;
  uint32_t parentPid;
  std::optional<std::string> executablePath;
};

// Applications and processes are separate lists because a pid may be in just one of them: a helper
// that is no application, or an application whose process has already gone.
struct LookupCase {
  const char* name;
  std::vector<App> apps;
  std::vector<Process> processes;
  int32_t pid;
  std::optional<std::string> expected;
};

void PrintTo(const LookupCase& c, std::ostream* out) {
  *out << c.name;
}

// Eleven applications nested inside each other, level k at pid 500 + k and a child of
// level k - 1, each executable inside its own bundle.
LookupCase deepChain() {
  // Starting at 510, the first step adopts 509 ("level9") and the eighth step, reading 503, adopts
  // 502. The answer is therefore "level2", although 501 and 500 would qualify too.
  LookupCase c{"ChainLongerThanEightStopsAfterTheEighth", {}, {}, 510, "level2"};
  std::string bundle = "/Applications/L0.app";
  for (int32_t level = 0; level <= 10; ++level) {
    // Extended before it is stored, so each bundle lies inside the one before: level 1 is
    // "/Applications/L0.app/Contents/L1.app". That makes every parent pass the prefix test and
    // leaves the step limit as the only thing that ends the walk.
    if (level > 0) bundle += "/Contents/L" + std::to_string(level) + ".app";
    c.apps.push_back({500 + level, "level" + std::to_string(level), bundle});
    c.processes.push_back({500 + level, level == 0 ? 1u : static_cast<uint32_t>(499 + level),
                           bundle + "/Contents/MacOS/exe"});
  }
  return c;
}

// Some cases hold an application that would win if a stop were lost. Pid 1 is registered with
// "/Applications" and pid 0 with "/usr", both of which contain the child's executable, so those
// answers change if the walk goes on to such a parent. Keep these entries when editing the table.
std::vector<LookupCase> lookupCases() {
  const std::string browser = "/Applications/Browser.app";
  // The helper's bundle is nested in the browser's, so pid 201 begins with its own identifier and
  // must then give it up for that of its parent, pid 200.
  const std::string renderer = browser + "/Contents/Frameworks/Browser Helper (Renderer).app";
  // Three traces. From 402, parent 401 has a bundle but no identifier, so the walk passes through
  // it and takes "com.example.Outer" from 400. In the invalid UTF-8 case the byte E9 becomes EF BF
  // BD, which is how the registered bundle path is spelled, so the prefix matches. In the NUL case
  // the explicit length 44 keeps the bytes after the NUL in the string; decoding cuts it to
  // "/Applications/Nul.app", which lacks the slash the prefix test demands.
  return {
      {"AppWhoseParentIsLaunchdNamesItself",
       {{1, "com.example.launchd", "/Applications"},
        {100, "com.example.Notes", "/Applications/Notes.app"}},
       {{100, 1, "/Applications/Notes.app/Contents/MacOS/Notes"}},
       100,
       "com.example.Notes"},
      {"RendererInsideTheBrowserBundleTakesTheBrowserIdentifier",
       {{200, "com.example.Browser", browser},
        {201, "com.example.Browser.helper.renderer", renderer}},
       {{200, 1, browser + "/Contents/MacOS/Browser"},
        {201, 200, renderer + "/Contents/MacOS/Browser Helper (Renderer)"}},
       201,
       "com.example.Browser"},
      {"UnregisteredHelperInsideTheBundleTakesTheBrowserIdentifier",
       {{200, "com.example.Browser", browser}},
       {{200, 1, browser + "/Contents/MacOS/Browser"},
        {202, 200, browser + "/Contents/Frameworks/helper"}},
       202,
       "com.example.Browser"},
      {"ExecutableInBackupFolderBesideTheBundleIsNotClaimed",
       {{300, "com.example.Foo", "/Applications/Foo.app"}},
       {{300, 1, "/Applications/Foo.app/Contents/MacOS/Foo"},
        {301, 300, "/Applications/Foo.app.backup/Contents/MacOS/Foo"}},
       301,
       std::nullopt},
      {"ExecutableOutsideTheParentBundleKeepsItsOwnIdentifier",
       {{300, "com.example.Foo", "/Applications/Foo.app"},
        {302, "com.example.Tool", "/Applications/Tool.app"}},
       {{300, 1, "/Applications/Foo.app/Contents/MacOS/Foo"},
        {302, 300, "/Applications/Tool.app/Contents/MacOS/Tool"}},
       302,
       "com.example.Tool"},
      {"AncestorWithBundlePathButNoIdentifierIsWalkedThrough",
       {{400, "com.example.Outer", "/Applications/Outer.app"},
        {401, std::nullopt, "/Applications/Outer.app/Contents/Helpers/Middle.app"}},
       {{400, 1, "/Applications/Outer.app/Contents/MacOS/Outer"},
        {401, 400, "/Applications/Outer.app/Contents/Helpers/Middle.app/Contents/MacOS/Middle"},
        {402, 401, "/Applications/Outer.app/Contents/Helpers/Middle.app/Contents/MacOS/leaf"}},
       402,
       "com.example.Outer"},
      {"AncestorWithoutIdentifierAtTheTopKeepsTheIdentifierFoundLast",
       {{410, std::nullopt, "/Applications/Bare.app"},
        {411, "com.example.Inner", "/Applications/Bare.app/Contents/Inner.app"}},
       {{410, 1, "/Applications/Bare.app/Contents/MacOS/Bare"},
        {411, 410, "/Applications/Bare.app/Contents/Inner.app/Contents/MacOS/Inner"},
        {412, 411, "/Applications/Bare.app/Contents/Inner.app/Contents/MacOS/worker"}},
       412,
       "com.example.Inner"},
      {"ParentWithoutBundlePathStopsTheWalk",
       {{420, "com.example.Pathless", std::nullopt}},
       {{420, 1, "/Applications/Pathless.app/Contents/MacOS/Pathless"},
        {421, 420, "/Applications/Pathless.app/Contents/MacOS/helper"}},
       421,
       std::nullopt},
      {"ParentThatIsNoApplicationStopsTheWalk",
       {{431, "com.example.Child", "/opt/Child.app"}},
       {{430, 1, "/usr/bin/launcher"}, {431, 430, "/opt/Child.app/Contents/MacOS/Child"}},
       431,
       "com.example.Child"},
      deepChain(),
      {"PidThatNoLongerExistsGivesNothing",
       {{200, "com.example.Browser", browser}},
       {{200, 1, browser + "/Contents/MacOS/Browser"}},
       600,
       std::nullopt},
      {"PidThatNoLongerExistsGivesOnlyTheApplicationAnswer",
       {{200, "com.example.Browser", browser},
        {601, "com.example.Browser.helper", browser + "/Contents/Frameworks/Helper.app"}},
       {{200, 1, browser + "/Contents/MacOS/Browser"}},
       601,
       "com.example.Browser.helper"},
      {"UnreadableExecutablePathStopsTheWalk",
       {{200, "com.example.Browser", browser}},
       {{200, 1, browser + "/Contents/MacOS/Browser"}, {603, 200, std::nullopt}},
       603,
       std::nullopt},
      {"ParentPidZeroStopsTheWalk",
       {{0, "com.example.Kernel", "/usr"}, {604, "com.example.Daemon", "/usr/Daemon.app"}},
       {{604, 0, "/usr/Daemon.app/Contents/MacOS/Daemon"}},
       604,
       "com.example.Daemon"},
      {"InvalidUtf8InThePathIsReplacedBeforeTheTest",
       {{700, "com.example.Cafe", "/Applications/Caf\xEF\xBF\xBD.app"}},
       {{700, 1, "/Applications/Caf\xEF\xBF\xBD.app/Contents/MacOS/Cafe"},
        {701, 700, std::string("/Applications/Caf\xE9.app/Contents/MacOS/helper")}},
       701,
       "com.example.Cafe"},
      {"PathEndsAtTheFirstNul",
       {{710, "com.example.Nul", "/Applications/Nul.app"}},
       {{710, 1, "/Applications/Nul.app/Contents/MacOS/Nul"},
        {711, 710, std::string("/Applications/Nul.app\0/Contents/MacOS/helper", 44)}},
       711,
       std::nullopt},
  };
}

class OwningApplicationTest : public testing::TestWithParam<LookupCase> {};

TEST_P(OwningApplicationTest, NamesTheOwner) {
  const LookupCase& c = GetParam();
  FakeClock clock;
  // Passed to the lookup as its Workspace.
  FakeAccessibility workspace(clock);
  FakeProcesses processes;
  // Only these three fields are filled, since the lookup finds an application by pid and reads
  // nothing but its bundle identifier and bundle path.
  for (const App& app : c.apps) {
    RunningApplication running;
    running.pid = app.pid;
    running.bundleIdentifier = app.bundleIdentifier;
    running.bundlePath = app.bundlePath;
    workspace.addApplication(running);
  }
  for (const Process& process : c.processes)
    processes.add(process.pid, process.parentPid, process.executablePath);
  EXPECT_EQ(owningAppBundleIdentifier(c.pid, workspace, processes), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Chains, OwningApplicationTest, testing::ValuesIn(lookupCases()),
                         [](const testing::TestParamInfo<LookupCase>& tested) {
                           // GoogleTest accepts only letters, digits and underscores here, and
                           // each name must be unique in the suite, which limits what a case may
                           // be called.
                           return std::string(tested.param.name);
                         });

TEST(OwningApplicationChainTest, StopsAfterEightTaskInfoReads) {
  LookupCase c = deepChain();
  FakeClock clock;
  FakeAccessibility workspace(clock);
  FakeProcesses processes;
  for (const App& app : c.apps)
    workspace.addApplication(runningApplication(app.pid, app.bundleIdentifier, app.bundlePath));
  for (const Process& process : c.processes)
    processes.add(process.pid, process.parentPid, process.executablePath);
  // The answer is ignored because the table already checks it. Each step reads the task info once,
  // so without the limit this chain would cost eleven reads, from 510 down to 500.
  owningAppBundleIdentifier(c.pid, workspace, processes);
  EXPECT_EQ(processes.taskInfoCalls(), kOwnerLookupMaxSteps);
}

// This test process, on this machine's /proc, as a subordinate process of its
// parent registered as an application whose bundle is the folder of our executable.
TEST(OwningApplicationRealProcessTest, ClimbsToTheRealParent) {
  ProcProcesses processes;
  auto executable = processes.executablePath(::getpid());
  // Fatal, because the next line dereferences the value.
  ASSERT_TRUE(executable);
  std::string folder = std::filesystem::path(*executable).parent_path().string();
  FakeClock clock;
  FakeAccessibility workspace(clock);
  // Our own pid is not registered, so the identifier can only come from the parent. The lookup
  // appends the slash to the folder itself. The parent must not be pid 1, where the walk stops.
  workspace.addApplication(runningApplication(::getppid(), "com.example.TestRunner", folder));
  EXPECT_EQ(owningAppBundleIdentifier(::getpid(), workspace, processes), "com.example.TestRunner");

  // The same parent registered with a bundle elsewhere claims nothing.
  FakeAccessibility elsewhere(clock);
  // The executable lies in the folder, not in the folder with ".backup" added, so the prefix test
  // fails and no identifier of our own is there to fall back on.
  elsewhere.addApplication(
      runningApplication(::getppid(), "com.example.TestRunner", folder + ".backup"));
  EXPECT_EQ(owningAppBundleIdentifier(::getpid(), elsewhere, processes), std::nullopt);
}

// The bytes are a std::string, not a C string, so that a case can carry a NUL in the middle.
struct DecodeCase {
  const char* name;
  std::string bytes;
  std::string expected;
};

void PrintTo(const DecodeCase& c, std::ostream* out) {
  *out << c.name;
}

class DecodeProcessPathTest : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeProcessPathTest, Decodes) {
  EXPECT_EQ(decodeProcessPath(GetParam().bytes), GetParam().expected);
}

// U+FFFD is EF BF BD in UTF-8. E9 opens a three-byte sequence, but a slash follows, so that one
// byte is replaced and the slash survives. E2 82 is the start of one sequence cut short, so the
// two bytes give a single replacement, not two. The length 5 passed with "/a\0/b" is needed
// because the constructor would otherwise stop at the NUL and the case would test nothing.
INSTANTIATE_TEST_SUITE_P(Paths, DecodeProcessPathTest,
                         testing::Values(DecodeCase{"Plain", "/usr/bin/x", "/usr/bin/x"},
                                         DecodeCase{"ValidMultibyte", "/Apps/Caf\xC3\xA9.app",
                                                    "/Apps/Caf\xC3\xA9.app"},
                                         DecodeCase{"LoneByte", "/a\xE9/b", "/a\xEF\xBF\xBD/b"},
                                         DecodeCase{"TruncatedSequenceIsOneReplacement",
                                                    "/a\xE2\x82/b", "/a\xEF\xBF\xBD/b"},
                                         DecodeCase{"StopsAtNul", std::string("/a\0/b", 5), "/a"},
                                         DecodeCase{"Empty", "", ""}),
                         [](const testing::TestParamInfo<DecodeCase>& tested) {
                           return std::string(tested.param.name);
                         });

}  // namespace
}  // namespace mervanto
