// The line about a browser that started while accessibility was off: its wording, and
// once per browser process however often it is asked, only for a browser that showed a
// window while the setting was seen off, and never for one that may still be joining.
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

TEST_F(UnreadableBrowserNoticeTest, OneLinePerBrowserThatShowedAWindowWhileTheSettingWasOff) {
  addProcess(proc, 300, "/usr/lib/chromium/chromium", 100);
  addProcess(proc, 301, "/opt/google/chrome/chrome (deleted)", 100);
  // Window owners are any programs, some gone by now.
  notice.settingOff({300, 301, 4000});
  for (int poll = 0; poll < 3; ++poll) {
    notice.browserNotOnBus(300);
    notice.browserNotOnBus(301);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{unreadableBrowserLine("chromium", 300),
                                             unreadableBrowserLine("chrome", 301)}));
  // The pid taken by a later browser process: not the one that showed a window then,
  // until it shows one while the setting is off.
  addProcess(proc, 300, "/usr/lib/chromium/chromium", 150);
  notice.browserNotOnBus(300);
  EXPECT_EQ(lines.size(), 2u);
  notice.settingOff({300});
  notice.browserNotOnBus(300);
  EXPECT_EQ(lines.size(), 3u);
}

// Browsers off the bus that are, or may be, still joining it: the line would be a
// false promise. Each started before the monitor first asked for the setting and is
// asked about before it is on the bus.
TEST_F(UnreadableBrowserNoticeTest, NothingForABrowserThatMayStillBeJoining) {
  struct Case {
    const char* name;
    std::string environment;  // written as /proc/<pid>/environ
    bool settingSeenOff;      // the setting read off once
    bool windowWhileOff;      // the browser showed a window then
  };
  using namespace std::string_literals;
  const std::vector<Case> cases = {
      // The setting was found on (someone else turned it on, maybe before the browser
      // started) or could not be read: it was never seen off.
      {"theSettingWasNeverSeenOff", "HOME=/h\0"s, false, false},
      // It was seen off while the browser showed no window yet: the browser may have
      // decided after it was turned on, and joins. Here it was still in its exec, listed
      // as the browser while its program replaced the wrapper's, without its
      // environment and arguments yet.
      {"noWindowWhileItWasOff", "", true, false},
      // Started so that it joins whatever the setting, and not registered yet.
      {"startedAccessible", "HOME=/h\0ACCESSIBILITY_ENABLED=1\0"s, true, true},
  };
  for (const Case& c : cases) {
    UnreadableBrowserNotice fresh([this](std::string_view line) { lines.emplace_back(line); },
                                  proc.path());
    addProcess(proc, 300, "/usr/lib/chromium/chromium", 100);
    std::ofstream(proc.file("300/environ")) << c.environment;
    std::ofstream(proc.file("300/cmdline")) << (c.environment.empty() ? "" : "chromium"s + '\0');
    if (c.settingSeenOff)
      fresh.settingOff(c.windowWhileOff ? std::vector<int32_t>{300, 4000}
                                        : std::vector<int32_t>{4000});
    fresh.browserNotOnBus(300);
    EXPECT_TRUE(lines.empty()) << c.name;
    lines.clear();
  }
  // Gone since it showed its window.
  notice.settingOff({300});
  std::filesystem::remove_all(proc.file("300"));
  notice.browserNotOnBus(300);
  EXPECT_TRUE(lines.empty());
}

}  // namespace
}  // namespace mervanto::linuxdesk
