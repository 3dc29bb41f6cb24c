// Runs the built simdesk command as a process: make a desktop, add an application,
// change a window, run a short scenario, and check what the services then see.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/simdesk/desktop_file.h"
#include "platform/simdesk/sim_desktop.h"
#include "test-support/test_directory.h"

namespace mervanto::simdesk {
namespace {

// Runs the built simdesk program as a child process and checks its exit status, its output and the
// desktop it leaves behind. The fixture forks, sends the child's standard output and error to
// files in the test directory, waits up to a deadline and gathers the result in one record. The
// tests then open the same directory through SimDesktop or loadDesktop, and so see the changes
// from another process. Within a test, create has to come before the commands that use the
// desktop.
struct Finished {
  int status = -1;  // exit status, or -1 when it did not exit in time
  std::string out;
  std::string err;
};

class SimdeskProgramTest : public ::testing::Test {
 protected:
  // Runs simdesk with `args` and the environment `environment` (NAME=VALUE words,
  // added to an empty one), waiting at most ten seconds for it to end.
  Finished run(const std::vector<std::string>& args,
               const std::vector<std::string>& environment = {}) {
    std::string outPath = dir_.file("out.txt");
    std::string errPath = dir_.file("err.txt");
    std::vector<std::string> words = {SIMDESK_PATH};
    words.insert(words.end(), args.begin(), args.end());
    // These pointers lead into the strings of words, so words must not change after this loop. The
    // null pointer added at the end is how execve finds the end of the list.
    std::vector<char*> argv;
    for (auto& word : words)
      argv.push_back(word.data());
    argv.push_back(nullptr);
    // The copy supplies the non-const characters that execve's parameter type asks for.
    std::vector<std::string> envWords = environment;
    std::vector<char*> envp;
    for (auto& word : envWords)
      envp.push_back(word.data());
    // The child gets these variables and inherits none, so a MERVANTO_SIMDESK set in the
    // surrounding shell cannot reach it.
    envp.push_back(nullptr);

    // The strings and pointer lists are all complete before the fork, so the child has nothing
    // left to build before execve.
    pid_t child = ::fork();
    // When execve fails the child ends through _exit, which skips the exit handlers and stream
    // buffers it copied from the test process. The test then sees status 127.
    if (child == 0) {
      // O_TRUNC matters because every run uses the same two files: without it a short output would
      // keep the tail of a longer earlier one.
      int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(out, STDOUT_FILENO);
      ::dup2(err, STDERR_FILENO);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    Finished finished;
    if (child < 0) return finished;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int status = 0;
    pid_t done = 0;
    // With WNOHANG, waitpid answers 0 while the child still runs, so the loop can give up at the
    // deadline instead of blocking.
    while ((done = ::waitpid(child, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The second waitpid collects the killed child, which would otherwise remain as a zombie. The
    // result keeps status -1 and empty texts.
    if (done == 0) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      return finished;
    }
    // A child ended by a signal has no exit status, so status stays -1 for it as well.
    if (WIFEXITED(status)) finished.status = WEXITSTATUS(status);
    finished.out = readRegularFile(outPath).value_or("");
    finished.err = readRegularFile(errPath).value_or("");
    return finished;
  }

  TestDirectory dir_;
  SystemClock clock_;
};

TEST_F(SimdeskProgramTest, MakesAndChangesADesktopThatTheServicesSee) {
  std::string desk = dir_.file("desk");
  std::string tree = dir_.file("call.json");
  ASSERT_TRUE(writeFileAtomically(
      tree, R"({"role": "AXWindow", "title": "Call", "children": [{"role": "AXButton"}]})"));

  ASSERT_EQ(run({"--desktop", desk, "create"}).status, 0);
  Finished added = run({"--desktop", desk, "add-app", "501", "--bundle-id", "com.example.browser",
                        "--name", "Browser", "--window", tree + "@0,0,1280,800"});
  ASSERT_EQ(added.status, 0) << added.err;
  ASSERT_EQ(run({"--desktop", desk, "window", "501", "0", "frame", "10,20,640,480"}).status, 0);

  // Opened once and kept through the scenario below, so the later checks also show that changes
  // made by another process reach services that are already open.
  SimDesktop services(desk, clock_);
  auto list = services.copyWindowList(17);
  ASSERT_TRUE(list.has_value());
  ASSERT_EQ(list->size(), 1u);
  // The frame command replaced the 1280 by 800 frame that add-app had set.
  EXPECT_EQ((*list)[0].bounds, (Rect{10, 20, 640, 480}));

  std::string scenario = dir_.file("scenario.json");
  ASSERT_TRUE(writeFileAtomically(scenario, R"([
      {"at": 0.05, "command": ["window", "501", "0", "minimize"]},
      {"at": 0.1, "command": ["permission", "accessibility", "revoke"]}])"));
  // The scenario runs in the foreground, so both steps have been applied when run returns.
  Finished ran = run({"--desktop", desk, "scenario", scenario});
  ASSERT_EQ(ran.status, 0) << ran.err;

  EXPECT_TRUE(services.copyWindowList(17)->empty()) << "the minimized window left the screen";
  EXPECT_FALSE(services.isProcessTrusted());
  AXValue minimized;
  AXValue windows;
  ASSERT_EQ(services.copyAttributeValue(services.application(501), "AXWindows", &windows), 0);
  ASSERT_EQ(
      services.copyAttributeValue(*windows.list()->at(0).element(), "AXMinimized", &minimized), 0);
  EXPECT_EQ(minimized.boolean(), true);
}

TEST_F(SimdeskProgramTest, ImportsATreeDumpAsApplications) {
  std::string desk = dir_.file("replay");
  std::string dump = dir_.file("dump.json");
  // The identifiers hold two, one and no windows; the empty array must still give an application.
  ASSERT_TRUE(writeFileAtomically(dump, R"({
      "com.google.Chrome": [{"role": "AXWindow", "title": "Meet", "children": []},
                            {"role": "AXWindow", "title": "News", "children": []}],
      "us.zoom.xos": [{"role": "AXWindow", "title": "Zoom", "size": [800, 600], "children": []}],
      "com.microsoft.teams2": []})"));
  ASSERT_EQ(run({"--desktop", desk, "create"}).status, 0);
  Finished imported = run({"--desktop", desk, "import-dump", dump, "--first-pid", "2000"});
  ASSERT_EQ(imported.status, 0) << imported.err;

  SimDesktop services(desk, clock_);
  auto apps = services.runningApplications();
  ASSERT_EQ(apps.size(), 3u);
  // Pids follow the order of the dump from --first-pid on, so the three identifiers get 2000, 2001
  // and 2002.
  EXPECT_EQ(apps[0].pid, 2000);
  EXPECT_EQ(apps[0].bundleIdentifier, "com.google.Chrome");
  EXPECT_EQ(apps[1].pid, 2001);
  EXPECT_EQ(apps[2].bundleIdentifier, "com.microsoft.teams2");
  AXValue windows, title, size;
  ASSERT_EQ(services.copyAttributeValue(services.application(2000), "AXWindows", &windows), 0);
  ASSERT_EQ(windows.list()->size(), 2u);
  ASSERT_EQ(services.copyAttributeValue(*windows.list()->at(1).element(), "AXTitle", &title), 0);
  EXPECT_EQ(title.stringOrEmpty(), "News");
  ASSERT_EQ(services.copyAttributeValue(services.application(2001), "AXWindows", &windows), 0);
  ASSERT_EQ(services.copyAttributeValue(*windows.list()->at(0).element(), "AXSize", &size), 0);
  // The dump's size array comes back as AXSize, by way of the frame that the import gives the
  // window.
  EXPECT_EQ(size.size(), (Size{800, 600}));

  // Importing again clashes with the pids already there; a non-dump is refused.
  EXPECT_EQ(run({"--desktop", desk, "import-dump", dump, "--first-pid", "2000"}).status, 1);
  // This is valid JSON, but an array where a dump has to be an object.
  ASSERT_TRUE(writeFileAtomically(dump, R"(["not", "a", "dump"])"));
  EXPECT_EQ(run({"--desktop", desk, "import-dump", dump}).status, 1);
  // Still three applications: neither refused import saved a part of its work.
  EXPECT_EQ(services.runningApplications().size(), 3u);
}

TEST_F(SimdeskProgramTest, TakesTheDesktopFromTheEnvironment) {
  std::string desk = dir_.file("from-env");
  // No --desktop is passed in this test, so the directory can only come from this variable.
  std::vector<std::string> env = {"MERVANTO_SIMDESK=" + desk};
  ASSERT_EQ(run({"create"}, env).status, 0);
  ASSERT_EQ(run({"add-app", "7", "--hidden"}, env).status, 0);
  std::string error;
  auto desktop = loadDesktop(desk, &error);
  ASSERT_TRUE(desktop.has_value()) << error;
  ASSERT_EQ(desktop->applications.size(), 1u);
  EXPECT_TRUE(desktop->applications[0].hidden);
}

TEST_F(SimdeskProgramTest, UsageErrorsExitWithStatusTwo) {
  Finished none = run({});
  EXPECT_EQ(none.status, 2);
  EXPECT_NE(none.err.find("usage: simdesk"), std::string::npos);
  // The directory d is never created. The name is refused before a desktop is opened, so the
  // status is 2 and not the 1 of a failed command.
  Finished unknown = run({"--desktop", dir_.file("d"), "frobnicate"});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_NE(unknown.err.find("unknown command"), std::string::npos);
}

}  // namespace
}  // namespace mervanto::simdesk
