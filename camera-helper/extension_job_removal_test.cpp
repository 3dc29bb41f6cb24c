// The job removal against the launchctl stand-in: its exit statuses, "--wait" or
// polling with "print", and a hung tool killed at the deadline.
#include "camera-helper/extension_job_removal.h"

#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <mutex>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/simdesk/desktop_directory.h"
#include "platform/simdesk/launchctl_file.h"
#include "test-support/process_harness.h"
#include "test-support/test_directory.h"

namespace mervanto {
namespace {

constexpr char kTarget[] = "gui/501/CMIOExtension.com.mervanto.desktop.camera.extension";
constexpr char kIdentifier[] = "com.mervanto.desktop.camera.extension";

// Real tasks, remembering the pid of the last one started.
class RecordingTasks : public ChildTasks {
 public:
  std::unique_ptr<ChildTask> launch(const std::string& executable,
                                    const std::vector<std::string>& arguments) override {
    auto task = real_.launch(executable, arguments);
    // After a failed launch lastPid keeps its previous value, so it names the last process that
    // really started.
    if (task) lastPid = task->processIdentifier();
    return task;
  }
  // Stays -1 until a launch succeeds. kill() takes -1 as every process it may signal, so check for
  // a positive value before using it.
  pid_t lastPid = -1;

 private:
  SpawnedChildTasks real_;
};

class JobRemovalTest : public testing::Test {
 protected:
  // Members are built before this body runs, so the directory already exists when its path is
  // exported to the child processes.
  JobRemovalTest() {
    // The stand-in finds its desktop the way every program does.
    ::setenv(simdesk::kDesktopEnvironmentVariable, desktop.path().c_str(), 1);
  }
  // Keeps later tests in the same process from inheriting the path of a directory that belonged to
  // this test.
  ~JobRemovalTest() override { ::unsetenv(simdesk::kDesktopEnvironmentVariable); }

  // The assertion leaves only this helper when it fails: the test counts as failed but its body
  // goes on.
  void answer(const simdesk::LaunchctlSettings& settings) {
    ASSERT_TRUE(simdesk::saveLaunchctlSettings(desktop.path(), settings));
  }
  ExtensionJobRemoval removal(bool usesWait, double timeout = 5.0) {
    // The user ID has to agree with the "gui/501/" in kTarget, or the recorded calls no longer
    // match.
    return ExtensionJobRemoval(tasks, 501, LAUNCHCTL_STANDIN_PATH, timeout, usesWait);
  }
  std::vector<std::vector<std::string>> calls() {
    return simdesk::loadLaunchctlCalls(desktop.path());
  }

  TestDirectory desktop;
  RecordingTasks tasks;
};

struct RemovalCase {
  const char* name;
  bool usesWait;
  // The exit status of "bootout", used for both the plain and the "--wait" form.
  int bootout;
  // Exit statuses of successive "print" calls: {0, 0, 113} reports the job as present twice and
  // then as gone.
  std::vector<int> print;
  bool removed;
  // The calls expected: "bootout" (with or without --wait) then this many "print"s.
  size_t prints;
};

class JobRemovalStatuses : public JobRemovalTest,
                           public testing::WithParamInterface<RemovalCase> {};

TEST_P(JobRemovalStatuses, FollowTheToolsAnswers) {
  const auto& c = GetParam();
  simdesk::LaunchctlSettings settings;
  // Both forms get the same answer, so a wrong choice of form shows up in the recorded calls and
  // not in the result.
  settings.bootout = settings.bootoutWait = c.bootout;
  settings.print = c.print;
  answer(settings);
  EXPECT_EQ(removal(c.usesWait).remove(kIdentifier), c.removed);
  std::vector<std::vector<std::string>> expected;
  expected.push_back(c.usesWait ? std::vector<std::string>{"bootout", "--wait", kTarget}
                                : std::vector<std::string>{"bootout", kTarget});
  for (size_t i = 0; i < c.prints; ++i)
    expected.push_back({"print", kTarget});
  // The whole list is compared, so one poll too many, or a poll after "--wait", fails the test as
  // well.
  EXPECT_EQ(calls(), expected);
}

// A "bootout" status of 0 or 3 leads to success. Without "--wait", a 0 is followed by polling: {0,
// 0, 113} takes three "print" calls and gives true, while {0, 5} stops at the second and gives
// false. The status 113 means gone only when "print" returns it; from "bootout" it is a failure.
INSTANTIATE_TEST_SUITE_P(
    Table, JobRemovalStatuses,
    testing::Values(RemovalCase{"WaitBootedOut", true, 0, {0}, true, 0},
                    RemovalCase{"WaitNothingThere", true, 3, {0}, true, 0},
                    RemovalCase{"WaitFails", true, 1, {113}, false, 0},
                    RemovalCase{"WaitNoSuchService", true, 113, {113}, false, 0},
                    RemovalCase{"NoWaitPollsUntilGone", false, 0, {0, 0, 113}, true, 3},
                    RemovalCase{"NoWaitGoneAtOnce", false, 0, {113}, true, 1},
                    RemovalCase{"NoWaitNothingThere", false, 3, {0}, true, 0},
                    RemovalCase{"NoWaitFails", false, 1, {113}, false, 0},
                    RemovalCase{"NoWaitPrintFails", false, 0, {0, 5}, false, 2}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(JobRemovalTest, PollingStopsAtTheDeadline) {
  simdesk::LaunchctlSettings settings;
  // The job is reported as still present, so only the deadline can end the polling.
  settings.print = {0};
  answer(settings);
  // Long enough for a slow start of the stand-in under the sanitizers to leave
  // time for at least one poll.
  EXPECT_FALSE(removal(false, 1.5).remove(kIdentifier));
  auto made = calls();
  // One "bootout" and at least one "print". The exact number of polls depends on the speed of the
  // machine, so only a lower bound is checked.
  ASSERT_GE(made.size(), 2u);
  EXPECT_EQ(made.back(), (std::vector<std::string>{"print", kTarget}));
}

TEST_F(JobRemovalTest, AHungToolIsKilledAtTheDeadlineAndReaped) {
  simdesk::LaunchctlSettings settings;
  settings.hang = {"bootout"};
  answer(settings);
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(removal(true, 0.3).remove(kIdentifier));
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(took, 0.3);
  // After a hung "bootout" no other call follows.
  EXPECT_EQ(calls().size(), 1u);
  // Reaped in the background: the pid stops existing.
  pid_t pid = tasks.lastPid;
  // Zero or a negative pid would make kill() address a group of processes.
  ASSERT_GT(pid, 0);
  // Signal 0 only tests whether the pid exists. It still succeeds for a killed but unreaped child,
  // so its failure shows that the child was reaped.
  EXPECT_TRUE(waitUntil([pid] { return ::kill(pid, 0) != 0; }, 5));
}

TEST_F(JobRemovalTest, AToolThatCannotStartFails) {
  ExtensionJobRemoval missing(tasks, 501, desktop.file("no-such-tool"), 1.0, true);
  EXPECT_FALSE(missing.remove(kIdentifier));
  EXPECT_FALSE(missing.run({"print", kTarget}, std::chrono::steady_clock::now()).has_value());
}

TEST_F(JobRemovalTest, RunAnswersTheExitStatusOrNothingForASignal) {
  simdesk::LaunchctlSettings settings;
  settings.other = 42;
  settings.hang = {"print"};
  answer(settings);
  auto later = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // The tool's own status comes back unchanged, even one that remove() gives no meaning to.
  EXPECT_EQ(removal(true).run({"list"}, later), 42);
  // A tool ended by a signal has no status.
  std::optional<std::optional<int32_t>> status;
  // run() blocks the test's thread, so the signal has to come from another one. The second
  // recorded call is the hanging "print"; the first was "list".
  std::thread killer([this] {
    waitUntil([this] { return calls().size() == 2; }, 5);
    ::kill(tasks.lastPid, SIGTERM);
  });
  status = removal(true).run({"print", kTarget}, later);
  killer.join();
  // The outer optional is filled by the assignment; the inner one is the answer of run() and has
  // to be empty.
  EXPECT_EQ(*status, std::nullopt);
}

TEST(JobRemovalDefaults, UseTheSystemToolFiveSecondsAndWaitFromVersion26) {
  struct System : OperatingSystem {
    OperatingSystemVersion version;
    OperatingSystemVersion operatingSystemVersion() const override { return version; }
  } system;
  SpawnedChildTasks tasks;
  // The highest minor number before the boundary: only the major version decides, so 25.9 still
  // polls.
  system.version = {25, 9, 0};
  ExtensionJobRemoval old(tasks, 501, system);
  EXPECT_EQ(old.launchctlURL, "/bin/launchctl");
  EXPECT_EQ(old.timeout, 5.0);
  EXPECT_FALSE(old.usesWait);
  system.version = {26, 0, 0};
  EXPECT_TRUE(ExtensionJobRemoval(tasks, 501, system).usesWait);
}

}  // namespace
}  // namespace mervanto
