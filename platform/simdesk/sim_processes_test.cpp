// Tests of the simulated desktop's processes and Core Audio process objects.
#include "platform/simdesk/sim_processes.h"

#include <gtest/gtest.h>

#include "platform/simdesk/desktop_file.h"
#include "platform/simdesk/sim_audio_objects.h"
#include "test-support/fake_processes.h"
#include "test-support/test_directory.h"

namespace mervanto::simdesk {
namespace {

// Checks the simulated process table and the Core Audio process objects by writing description
// files into a temporary desktop and reading them back through the classes under test. The process
// fixture saves one live and one ended pid of each kind and backs them with a fake real machine,
// so a test can tell which source answered. The audio fixture starts with no file, and its tests
// save one when they need it.
class SimProcessesTest : public testing::Test {
 protected:
  void SetUp() override {
    DesktopDescription desktop;
    SimApplication browser;
    browser.pid = 4100;
    browser.bundleIdentifier = "com.example.Browser";
    browser.executablePath = "/Applications/Browser.app/Contents/MacOS/Browser";
    desktop.applications.push_back(browser);
    SimApplication gone;
    gone.pid = 4200;
    gone.parentPid = 4100;
    gone.terminated = true;
    desktop.applications.push_back(gone);
    ASSERT_TRUE(saveDesktop(desk.path(), desktop));

    ProcessesDescription description;
    // The fields are pid, parent, path and exited: 4101 runs and 4102 has exited.
    description.processes.push_back({4101, 4100, "/Applications/Browser.app/r", false});
    description.processes.push_back({4102, 4100, "/Applications/Browser.app/g", true});
    ASSERT_TRUE(saveProcesses(desk.path(), description));

    real.add(77, 1, "/usr/bin/real");
    real.setParentProcessIdentifier(55);
  }

  // Reduces the answer to the parent pid, so that a missing process compares equal to
  // std::nullopt.
  std::optional<uint32_t> parentOf(int32_t pid) {
    auto info = processes.bsdTaskInfo(pid);
    return info ? std::optional<uint32_t>(info->parentPid) : std::nullopt;
  }

  TestDirectory desk;
  FakeProcesses real;
  // Declared last because members are initialised in order: it takes the path of `desk` and a
  // reference to `real`.
  SimProcesses processes{desk.path(), real};
};

TEST_F(SimProcessesTest, ApplicationsAndProcessesComeFromTheFiles) {
  // The browser was saved without a parent, so the default of 1 answers.
  EXPECT_EQ(parentOf(4100), 1u);
  EXPECT_EQ(processes.executablePath(4100), "/Applications/Browser.app/Contents/MacOS/Browser");
  EXPECT_EQ(parentOf(4101), 4100u);
  EXPECT_EQ(processes.executablePath(4101), "/Applications/Browser.app/r");
}

TEST_F(SimProcessesTest, TerminatedAndExitedPidsDoNotExistEvenOnTheRealMachine) {
  // The real machine would answer parent 1 for both pids, so a lookup that fell through to it
  // would show.
  real.add(4102, 1, "/usr/bin/clash");
  real.add(4200, 1, "/usr/bin/clash");
  EXPECT_EQ(parentOf(4102), std::nullopt);
  EXPECT_EQ(processes.executablePath(4102), std::nullopt);
  EXPECT_EQ(parentOf(4200), std::nullopt);
}

TEST_F(SimProcessesTest, OtherPidsAndOurParentAreReal) {
  EXPECT_EQ(parentOf(77), 1u);
  EXPECT_EQ(processes.executablePath(77), "/usr/bin/real");
  EXPECT_EQ(parentOf(78), std::nullopt);
  EXPECT_EQ(processes.parentProcessIdentifier(), 55);
}

TEST_F(SimProcessesTest, FollowsChangesOfTheFiles) {
  // This first lookup loads the files, so the save below must be noticed through its changed
  // stamp.
  EXPECT_EQ(parentOf(4103), std::nullopt);
  auto description = loadProcesses(desk.path(), nullptr);
  description->processes.push_back({4103, 4101, "/Applications/Browser.app/x", false});
  // An exited parent does not touch its children: 4103 still answers 4101, because the parent is
  // taken from the child's own entry.
  description->process(4101)->exited = true;
  ASSERT_TRUE(saveProcesses(desk.path(), *description));
  EXPECT_EQ(parentOf(4103), 4101u);
  EXPECT_EQ(parentOf(4101), std::nullopt);

  // A malformed file keeps the last good state.
  ASSERT_TRUE(writeFileAtomically(joinPath(desk.path(), kProcessesFile), "{"));
  // The table is cleared only after a successful load, so the entries read before are still there.
  EXPECT_EQ(parentOf(4103), 4101u);
}

class SimAudioObjectsTest : public testing::Test {
 protected:
  void save(const AudioProcessesDescription& audio) {
    ASSERT_TRUE(saveAudioProcesses(desk.path(), audio));
  }
  // The ids in the list, read as a program reads them: size, then data.
  std::optional<std::vector<AudioObjectID>> list(SimAudioObjects& objects) {
    AudioObjectPropertyAddress address{kAudioHardwarePropertyProcessObjectList};
    uint32_t size = 0;
    // Any status but zero counts as a failure and gives std::nullopt, which keeps a failed read
    // apart from an empty list.
    if (objects.getPropertyDataSize(kAudioObjectSystemObject, address, &size)) return std::nullopt;
    // The size is in bytes: 8 bytes make two ids of 4 bytes each.
    std::vector<AudioObjectID> ids(size / sizeof(AudioObjectID));
    if (objects.getObjectListData(kAudioObjectSystemObject, address, &ids)) return std::nullopt;
    return ids;
  }

  TestDirectory desk;
};

TEST_F(SimAudioObjectsTest, ListsObjectsAndReadsTheirProperties) {
  AudioProcessesDescription audio;
  audio.processes.push_back({73, 4101, "com.example.B", true, {}});
  // Object 74 has neither pid nor bundle identifier. The missing bundle reads as an empty string
  // with status 0, while the missing pid is an error.
  audio.processes.push_back({74, std::nullopt, std::nullopt, false, {}});
  save(audio);
  SimAudioObjects objects(desk.path());
  EXPECT_EQ(list(objects), (std::vector<AudioObjectID>{73, 74}));

  uint32_t value = 0;
  EXPECT_EQ(objects.getUInt32Data(73, {kAudioProcessPropertyIsRunningInput}, &value), 0);
  EXPECT_EQ(value, 1u);
  EXPECT_EQ(objects.getUInt32Data(73, {kAudioProcessPropertyPID}, &value), 0);
  EXPECT_EQ(value, 4101u);
  std::string bundle;
  EXPECT_EQ(objects.getStringData(73, {kAudioProcessPropertyBundleID}, &bundle), 0);
  EXPECT_EQ(bundle, "com.example.B");

  EXPECT_EQ(objects.getUInt32Data(74, {kAudioProcessPropertyIsRunningInput}, &value), 0);
  EXPECT_EQ(value, 0u);
  EXPECT_EQ(objects.getStringData(74, {kAudioProcessPropertyBundleID}, &bundle), 0);
  EXPECT_EQ(bundle, "");
  EXPECT_EQ(objects.getUInt32Data(74, {kAudioProcessPropertyPID}, &value),
            kAudioHardwareUnknownPropertyError);
  // An object that is not listed gives a different error from a listed object without the
  // property.
  EXPECT_EQ(objects.getUInt32Data(99, {kAudioProcessPropertyPID}, &value),
            kAudioHardwareBadObjectError);
}

TEST_F(SimAudioObjectsTest, FailuresAndChangesFromTheFile) {
  SimAudioObjects objects(desk.path());
  // With no file saved yet the list is empty and the read still succeeds.
  EXPECT_EQ(list(objects), std::vector<AudioObjectID>{});

  AudioProcessesDescription audio;
  // Each pair names a property by its four-character code and the status its read must return. The
  // bundle identifier has no pair, so it still reads normally.
  audio.processes.push_back({73, 4101, "com.example.B", true, {{"piri", -50}, {"ppid", 7}}});
  save(audio);
  EXPECT_EQ(list(objects), std::vector<AudioObjectID>{73});
  uint32_t value = 0;
  EXPECT_EQ(objects.getUInt32Data(73, {kAudioProcessPropertyIsRunningInput}, &value), -50);
  EXPECT_EQ(objects.getUInt32Data(73, {kAudioProcessPropertyPID}, &value), 7);
  std::string bundle;
  EXPECT_EQ(objects.getStringData(73, {kAudioProcessPropertyBundleID}, &bundle), 0);

  // A status for the list itself fails the whole list, although object 73 is still described.
  audio.listStatus = 1852797029;
  save(audio);
  EXPECT_EQ(list(objects), std::nullopt);
}

}  // namespace
}  // namespace mervanto::simdesk
