// Tests of the Panespotter program, started on a temporary simulated desktop while
// the desktop's settings window changes.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>

#include "platform/simdesk/desktop_file.h"
#include "test-support/process_harness.h"
#include "test-support/test_directory.h"

namespace mervanto {
namespace {

using nlohmann::json;

// Generous bounds: the sanitizer build is slow and the machine may be busy.
constexpr double kLineWait = 10;
constexpr double kExitWait = 10;
// Long enough for several polls of 0.2 seconds.
constexpr double kQuietWait = 1.0;

constexpr int32_t kSettingsPid = 3100;
constexpr int32_t kEditorPid = 3200;

const json kPlaced = {
    {"visible", true}, {"x", 240.0}, {"y", 120.0}, {"width", 715.0}, {"height", 560.0}};
const json kHidden = {{"visible", false}, {"x", 0.0}, {"y", 0.0}, {"width", 0.0}, {"height", 0.0}};

class PanespotterProgramTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(simdesk::createEmptyDesktop(desk.path()));
    simdesk::SimApplication editor;
    editor.pid = kEditorPid;
    editor.bundleIdentifier = "com.example.Editor";
    simdesk::SimWindow editorWindow;
    editorWindow.frame = Rect{0, 0, 800, 600};
    editor.windows.push_back(editorWindow);
    desktop.applications.push_back(editor);

    simdesk::SimApplication settings;
    settings.pid = kSettingsPid;
    settings.bundleIdentifier = "com.apple.systempreferences";
    settings.active = true;
    simdesk::SimWindow window;
    window.frame = Rect{240, 120, 715, 560};
    settings.windows.push_back(window);
    desktop.applications.push_back(settings);
  }

  void save() { ASSERT_TRUE(simdesk::saveDesktop(desk.path(), desktop)); }
  simdesk::SimApplication& settings() { return *desktop.application(kSettingsPid); }
  void activate(int32_t pid) {
    for (auto& app : desktop.applications)
      app.active = app.pid == pid;
    save();
  }

  std::unique_ptr<ChildProcess> start() {
    return std::make_unique<ChildProcess>(
        PANESPOTTER_PATH, std::vector<std::string>{},
        std::map<std::string, std::string>{{"MERVANTO_SIMDESK", desk.path()}});
  }

  static json parse(const std::optional<std::string>& line) {
    EXPECT_TRUE(line.has_value());
    return line ? json::parse(*line, nullptr, false) : json();
  }

  TestDirectory desk;
  simdesk::DesktopDescription desktop;
};

TEST_F(PanespotterProgramTest, OneLineThenSilenceThenFollowsTheFront) {
  save();
  auto panespotter = start();
  EXPECT_EQ(parse(panespotter->readLine(kLineWait)), kPlaced);
  EXPECT_EQ(panespotter->readLine(kQuietWait), std::nullopt);

  activate(kEditorPid);
  EXPECT_EQ(parse(panespotter->readLine(kLineWait)), kHidden);
  EXPECT_EQ(panespotter->readLine(kQuietWait), std::nullopt);
  activate(kSettingsPid);
  EXPECT_EQ(parse(panespotter->readLine(kLineWait)), kPlaced);

  settings().windows[0].frame = Rect{300, 140, 715, 560};
  save();
  json moved = kPlaced;
  moved["x"] = 300.0;
  moved["y"] = 140.0;
  EXPECT_EQ(parse(panespotter->readLine(kLineWait)), moved);
}

TEST_F(PanespotterProgramTest, SecondWindowIsNotVisible) {
  save();
  auto panespotter = start();
  EXPECT_EQ(parse(panespotter->readLine(kLineWait)), kPlaced);
  simdesk::SimWindow second;
  second.frame = Rect{400, 400, 500, 300};
  settings().windows.push_back(second);
  save();
  EXPECT_EQ(parse(panespotter->readLine(kLineWait)), kHidden);
  settings().windows.pop_back();
  save();
  EXPECT_EQ(parse(panespotter->readLine(kLineWait)), kPlaced);
}

TEST_F(PanespotterProgramTest, ClosedWindowEndsWithoutAFinalLine) {
  save();
  auto panespotter = start();
  EXPECT_EQ(parse(panespotter->readLine(kLineWait)), kPlaced);
  settings().windows.clear();
  save();
  EXPECT_EQ(panespotter->waitExit(kExitWait), 0);
  EXPECT_EQ(panespotter->readToEnd(kLineWait), "");
}

TEST_F(PanespotterProgramTest, NeverStartedGivesUpAfterAboutTwelveSeconds) {
  desktop.applications.pop_back();
  save();
  auto started = std::chrono::steady_clock::now();
  auto panespotter = start();
  EXPECT_EQ(parse(panespotter->readLine(kLineWait)), kHidden);
  EXPECT_EQ(panespotter->waitExit(12 + kExitWait), 0);
  double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // The 61st poll comes 60 periods of 0.2 seconds after the first.
  EXPECT_GE(seconds, 11.5);
  EXPECT_EQ(panespotter->readToEnd(kLineWait), "");
}

// Started by an intermediate shell that is then killed. This test process takes in
// the orphan (as a subreaper), so Panespotter sees a new parent and its exit status
// can be collected here.
TEST_F(PanespotterProgramTest, ParentKilledEndsAtTheNextPoll) {
  save();
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  auto shell = std::make_unique<ChildProcess>(
      // The inner shell prints its own pid and then becomes Panespotter, so the pid
      // always comes before Panespotter's first line.
      "/bin/sh",
      std::vector<std::string>{"-c", "/bin/sh -c 'echo $$; exec \"$0\"' \"$0\" & wait",
                               PANESPOTTER_PATH},
      std::map<std::string, std::string>{{"MERVANTO_SIMDESK", desk.path()}});
  auto pidLine = shell->readLine(kLineWait);
  ASSERT_TRUE(pidLine);
  pid_t panespotter = std::stoi(*pidLine);
  EXPECT_EQ(parse(shell->readLine(kLineWait)), kPlaced);

  shell->signal(SIGKILL);
  EXPECT_EQ(shell->waitExit(kExitWait), -SIGKILL);
  int status = 0;
  bool reaped =
      waitUntil([&] { return ::waitpid(panespotter, &status, WNOHANG) == panespotter; }, kExitWait);
  if (!reaped) {
    ::kill(panespotter, SIGKILL);
    ::waitpid(panespotter, &status, 0);
  }
  EXPECT_TRUE(reaped);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

}  // namespace
}  // namespace mervanto
