// The running browsers from a fake /proc: main processes of the browsers in the
// table are listed with their application ids; helpers, other programs and other
// users' processes are not.
#include "platform/linux/proc_workspace.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "test-support/test_directory.h"

namespace mervanto::linuxdesk {
namespace {

constexpr uint64_t kBootTime = 1765950000;

struct FakeProcess {
  int32_t pid;
  std::string executable;
  std::vector<std::string> arguments;
  uint64_t startTicks = 0;
};

// A process directory as the kernel shows one: exe link, NUL-separated cmdline, stat
// with the command in parentheses (spaces and parentheses included).
void addProcess(const TestDirectory& proc, const FakeProcess& process) {
  std::string dir = proc.file(std::to_string(process.pid));
  std::filesystem::create_directory(dir);
  std::filesystem::create_symlink(process.executable, dir + "/exe");
  std::ofstream commandLine(dir + "/cmdline");
  for (const std::string& argument : process.arguments)
    commandLine << argument << '\0';
  std::ofstream(dir + "/stat") << process.pid << " (Chromium (main)) S 1 2 3 0 -1 4194560 1 0 0 0 "
                               << "5 6 0 0 20 0 30 0 " << process.startTicks << " 100 200\n";
}

TEST(ProcWorkspaceTest, ListsTheMainProcessesOfKnownBrowsersInPidOrder) {
  TestDirectory proc;
  std::ofstream(proc.file("stat"))
      << "cpu  1 2 3\nintr 5\nbtime " << kBootTime << "\nprocesses 9\n";
  long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
  struct Case {
    FakeProcess process;
    std::optional<std::string> bundleIdentifier;
  };
  std::vector<Case> cases = {
      {{300,
        "/usr/lib/chromium/chromium",
        {"/usr/lib/chromium/chromium", "--no-first-run"},
        uint64_t(ticksPerSecond) * 7},
       "org.chromium.Chromium"},
      // The browser's helpers run the same program.
      {{301, "/usr/lib/chromium/chromium", {"/usr/lib/chromium/chromium", "--type=renderer"}},
       std::nullopt},
      {{302, "/usr/lib/chromium/chromium", {"/usr/lib/chromium/chromium", "--type=zygote"}},
       std::nullopt},
      // As Chromium rewrites a helper's title: one string, arguments apart by spaces.
      {{303,
        "/usr/lib/chromium/chromium",
        {"/usr/lib/chromium/chromium --type=utility --utility-sub-type=network.mojom"}},
       std::nullopt},
      {{120, "/opt/google/chrome/chrome", {"/opt/google/chrome/chrome"}}, "com.google.Chrome"},
      // Updated while it runs: the kernel marks the old program deleted.
      {{121, "/opt/microsoft/msedge/msedge (deleted)", {"/opt/microsoft/msedge/msedge"}},
       "com.microsoft.edgemac"},
      {{122, "/opt/brave.com/brave/brave", {"brave"}}, "com.brave.Browser"},
      {{123, "/opt/vivaldi/vivaldi-bin", {"vivaldi"}}, "com.vivaldi.Vivaldi"},
      // The wrapper script is not the browser, nor is another program of the same name.
      {{124, "/usr/bin/chromium", {"/usr/bin/chromium"}}, std::nullopt},
      {{125, "/home/user/bin/chromium", {"chromium"}}, std::nullopt},
      {{126, "/usr/bin/python3.11", {"python3", "chromium"}}, std::nullopt},
      // In its exec (or exited): the program is the browser's, but no arguments yet.
      {{127, "/usr/lib/chromium/chromium", {}}, std::nullopt},
  };
  for (const Case& c : cases)
    addProcess(proc, c.process);
  std::filesystem::create_directory(proc.file("self"));

  ProcWorkspace workspace(proc.path());
  std::vector<RunningApplication> listed = workspace.runningApplications();
  std::vector<std::pair<int32_t, std::string>> seen;
  for (const RunningApplication& application : listed) {
    seen.emplace_back(application.pid, application.bundleIdentifier.value_or("?"));
  }
  EXPECT_EQ(seen, (std::vector<std::pair<int32_t, std::string>>{{120, "com.google.Chrome"},
                                                                {121, "com.microsoft.edgemac"},
                                                                {122, "com.brave.Browser"},
                                                                {123, "com.vivaldi.Vivaldi"},
                                                                {300, "org.chromium.Chromium"}}));
  for (const Case& c : cases) {
    std::optional<RunningApplication> one = workspace.runningApplication(c.process.pid);
    EXPECT_EQ(one ? one->bundleIdentifier : std::nullopt, c.bundleIdentifier) << c.process.pid;
  }

  std::optional<RunningApplication> chromium = workspace.runningApplication(300);
  ASSERT_TRUE(chromium);
  EXPECT_EQ(chromium->executablePath, "/usr/lib/chromium/chromium");
  EXPECT_EQ(chromium->launchDate, double(kBootTime) + 7);
  EXPECT_FALSE(chromium->hidden);
  EXPECT_FALSE(chromium->terminated);
  EXPECT_EQ(workspace.runningApplication(121)->executablePath, "/opt/microsoft/msedge/msedge");
  EXPECT_EQ(workspace.runningApplication(999), std::nullopt);
}

std::vector<int32_t> listedPids(ProcWorkspace& workspace) {
  std::vector<int32_t> pids;
  for (const RunningApplication& application : workspace.runningApplications())
    pids.push_back(application.pid);
  return pids;
}

// A process is the user's when the kernel shows its /proc directory as theirs; the
// fake directories belong to the test's own uid.
TEST(ProcWorkspaceTest, ListsOnlyTheBrowsersOfItsUser) {
  TestDirectory proc;
  addProcess(proc, {120, "/opt/google/chrome/chrome", {"/opt/google/chrome/chrome"}});
  addProcess(proc, {300, "/usr/lib/chromium/chromium", {"/usr/lib/chromium/chromium"}});
  uid_t own = ::geteuid();
  struct Case {
    const char* user;
    uid_t uid;
    std::vector<int32_t> listed;
  };
  for (const Case& c : std::vector<Case>{{"the owner", own, {120, 300}},
                                         {"another user", own + 1, {}},
                                         {"root or another", own == 0 ? 1000u : 0u, {}}}) {
    ProcWorkspace workspace(proc.path(), c.uid);
    EXPECT_EQ(listedPids(workspace), c.listed) << c.user;
    EXPECT_EQ(workspace.runningApplication(300).has_value(), !c.listed.empty()) << c.user;
  }
  // Root can give one of them another owner: each user then sees only their own.
  if (own != 0) return;
  ASSERT_EQ(::chown(proc.file("120").c_str(), 1000, 1000), 0);
  ProcWorkspace rootsOwn(proc.path(), 0);
  EXPECT_EQ(listedPids(rootsOwn), std::vector<int32_t>{300});
  ProcWorkspace usersOwn(proc.path(), 1000);
  EXPECT_EQ(listedPids(usersOwn), std::vector<int32_t>{120});
}

}  // namespace
}  // namespace mervanto::linuxdesk
