// The line about a browser that started while accessibility was off: its wording, and
// once per browser process however often it is asked, only for a browser that started
// before accessibility was on.
#include "platform/linux/unreadable_browser_notice.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "test-support/test_directory.h"

namespace mervanto::linuxdesk {
namespace {

// A process directory as the kernel shows one: the exe link and the stat line.
void addProcess(const TestDirectory& proc, int32_t pid, const std::string& executable,
                uint64_t startTicks) {
  std::string dir = proc.file(std::to_string(pid));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directory(dir);
  std::filesystem::create_symlink(executable, dir + "/exe");
  std::ofstream(dir + "/stat") << pid << " (chromium) S 1 2 3 0 -1 4194560 1 0 0 0 "
                               << "5 6 0 0 20 0 30 0 " << startTicks << " 100 200\n";
}

TEST(UnreadableBrowserLineTest, NamesTheBrowserAndWhatToDo) {
  EXPECT_EQ(unreadableBrowserLine("chromium", 4242),
            "chromium (pid 4242) cannot be read: it started while desktop accessibility was "
            "off; restart it, or start it with --force-renderer-accessibility\n");
}

struct StartCase {
  uint64_t startTicks;
  std::optional<uint64_t> accessibleSince;
  bool before;
};

class StartedBeforeAccessibilityTest : public testing::TestWithParam<StartCase> {};

TEST_P(StartedBeforeAccessibilityTest, OnlyABrowserThatStartedBeforeItWasOnIsToldAbout) {
  EXPECT_EQ(startedBeforeAccessibility(GetParam().startTicks, GetParam().accessibleSince),
            GetParam().before);
}

INSTANTIATE_TEST_SUITE_P(Cases, StartedBeforeAccessibilityTest,
                         testing::Values(StartCase{100, std::nullopt, true},
                                         StartCase{100, 200, true}, StartCase{199, 200, true},
                                         StartCase{200, 200, false}, StartCase{300, 200, false}));

struct AccessibleStartCase {
  const char* name;
  std::string environment;
  std::string commandLine;
  bool accessible;
};

class StartsAccessibleTest : public testing::TestWithParam<AccessibleStartCase> {};

TEST_P(StartsAccessibleTest, FindsTheVariableOrTheSwitchAsWholeEntries) {
  EXPECT_EQ(startsAccessible(GetParam().environment, GetParam().commandLine),
            GetParam().accessible);
}

using namespace std::string_literals;
INSTANTIATE_TEST_SUITE_P(
    Cases, StartsAccessibleTest,
    testing::Values(
        AccessibleStartCase{"variable", "HOME=/h\0ACCESSIBILITY_ENABLED=1\0"s, "chromium\0"s, true},
        AccessibleStartCase{"switch", "HOME=/h\0"s, "chromium\0--force-renderer-accessibility\0"s,
                            true},
        AccessibleStartCase{"switchInARewrittenTitle", "",
                            "chromium --no-sandbox --force-renderer-accessibility", true},
        AccessibleStartCase{"variableOff", "ACCESSIBILITY_ENABLED=0\0"s, "chromium\0"s, false},
        AccessibleStartCase{"anotherVariable", "MY_ACCESSIBILITY_ENABLED=1\0"s, "chromium\0"s,
                            false},
        AccessibleStartCase{"anotherSwitch", "HOME=/h\0"s,
                            "chromium\0--force-renderer-accessibility=0\0"s, false},
        AccessibleStartCase{"neither", "", "", false}),
    [](const testing::TestParamInfo<AccessibleStartCase>& param) {
      return std::string(param.param.name);
    });

class UnreadableBrowserNoticeTest : public testing::Test {
 protected:
  TestDirectory proc;
  std::vector<std::string> lines;
  UnreadableBrowserNotice notice{[this](std::string_view line) { lines.emplace_back(line); },
                                 proc.path()};
};

TEST_F(UnreadableBrowserNoticeTest, OneLinePerBrowserProcessHoweverOftenAsked) {
  addProcess(proc, 300, "/usr/lib/chromium/chromium", 100);
  addProcess(proc, 301, "/opt/google/chrome/chrome (deleted)", 100);
  for (int poll = 0; poll < 3; ++poll) {
    notice.browserNotOnBus(300, 200);
    notice.browserNotOnBus(301, std::nullopt);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{unreadableBrowserLine("chromium", 300),
                                             unreadableBrowserLine("chrome", 301)}));
  // The pid taken by a later browser process: a new process, told about again.
  addProcess(proc, 300, "/usr/lib/chromium/chromium", 150);
  notice.browserNotOnBus(300, 200);
  EXPECT_EQ(lines.size(), 3u);
}

TEST_F(UnreadableBrowserNoticeTest, NothingForABrowserStillJoiningOrGone) {
  addProcess(proc, 300, "/usr/lib/chromium/chromium", 250);
  notice.browserNotOnBus(300, 200);
  addProcess(proc, 301, "/usr/lib/chromium/chromium", 100);
  std::ofstream(proc.file("301/environ")) << "HOME=/h" << '\0' << "ACCESSIBILITY_ENABLED=1" << '\0';
  notice.browserNotOnBus(301, 200);
  notice.browserNotOnBus(999, 200);
  EXPECT_TRUE(lines.empty());
}

}  // namespace
}  // namespace mervanto::linuxdesk
