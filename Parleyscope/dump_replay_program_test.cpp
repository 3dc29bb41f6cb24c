// Tests that a tree dump replays: the demo desktop dumped and imported into a fresh
// simulated desktop gives the monitor the same readings as the original, also with a
// second process of the meeting's browser.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "platform/files.h"
#include "test-support/process_harness.h"
#include "test-support/test_directory.h"

namespace mervanto {
namespace {

using nlohmann::json;

constexpr double kWait = 15;

std::map<std::string, std::string> environmentFor(const std::string& desk) {
  return {{"MERVANTO_SIMDESK", desk}, {"TMPDIR", desk}};
}

// The readings of the monitor's first line on `desk`.
json firstReadings(const std::string& desk) {
  ChildProcess monitor(PARLEYSCOPE_PATH, {"--poll-interval-ms", "100"}, environmentFor(desk));
  auto line = monitor.readLine(kWait);
  EXPECT_TRUE(line);
  monitor.closeInput();
  EXPECT_EQ(monitor.waitExit(kWait), 0);
  return line ? json::parse(*line, nullptr, false)["readings"] : json();
}

// A copy of the demo desktop.
void copyDemoDesktop(const TestDirectory& desk) {
  std::filesystem::path demo = std::filesystem::path(MERVANTO_SOURCE_DIR) / "demo";
  std::filesystem::copy(demo / "desktop.json", desk.path());
  std::filesystem::copy(demo / "trees", std::filesystem::path(desk.path()) / "trees");
}

// Dumps `original`, imports the dump into a fresh desktop and expects the monitor to
// read there what it reads on `original`, a meeting among it.
void expectReplayReadsAlike(const TestDirectory& original) {
  json expected = firstReadings(original.path());
  ASSERT_TRUE(expected.is_array());
  ASSERT_FALSE(expected.empty()) << "the desktop shows no meeting";

  ChildProcess dump(PARLEYSCOPE_PATH, {"--dump"}, environmentFor(original.path()));
  ASSERT_EQ(dump.waitExit(kWait), 0);
  std::string document = dump.readToEnd(kWait);
  TestDirectory replay;
  std::string dumpFile = joinPath(replay.path(), "dump.json");
  ASSERT_TRUE(writeFileAtomically(dumpFile, document));
  ChildProcess import(SIMDESK_PATH, {"--desktop", replay.path(), "import-dump", dumpFile});
  ASSERT_EQ(import.waitExit(kWait), 0) << import.errorOutput();

  EXPECT_EQ(firstReadings(replay.path()), expected);
}

TEST(DumpReplayTest, ReplayedDumpGivesTheSameReadings) {
  TestDirectory original;
  copyDemoDesktop(original);
  expectReplayReadsAlike(original);
}

// A second process of the meeting's browser (another profile), listed after it and
// showing another site: both processes' windows are in the dump and replay together.
TEST(DumpReplayTest, EveryProcessOfABrowserIsDumpedAndReplays) {
  TestDirectory original;
  copyDemoDesktop(original);
  ChildProcess add(SIMDESK_PATH,
                   {"--desktop", original.path(), "add-app", "502", "--bundle-id",
                    "com.google.Chrome", "--window", original.file("trees/news.json")});
  ASSERT_EQ(add.waitExit(kWait), 0) << add.errorOutput();
  expectReplayReadsAlike(original);
}

}  // namespace
}  // namespace mervanto
