// Tests of the switches file: records per application instance, counts, links.
#include "platform/simdesk/switch_file.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/simdesk/desktop_file.h"
#include "test-support/test_directory.h"

namespace mervanto::simdesk {
namespace {

// Exercises the switches file against real files in temporary directories: recordSwitchWrite
// stores a switch, loadSwitches reads the records back and findSwitchRecord picks one by its
// instance. Instances that share a pid but differ in launch time must stay apart, so a reused
// process number does not inherit an earlier record. The text form is checked separately by a
// round trip through serializeSwitches and parseSwitches, and the last test starts from a path
// that is already a symbolic link.
TEST(SwitchFileTest, KeepsOneRecordPerInstanceWithLastValueAndWriteCount) {
  TestDirectory dir;
  AppInstance browser{501, "com.example.browser", 100.0};
  AppInstance restarted{501, "com.example.browser", 200.0};
  ASSERT_TRUE(recordSwitchWrite(dir.path(), browser, kManualAccessibility, true));
  ASSERT_TRUE(recordSwitchWrite(dir.path(), restarted, kEnhancedUserInterface, true));
  // This goes to the first instance again, so it must update that record in place: the value
  // becomes false, the count 2, and the total stays at two records.
  ASSERT_TRUE(recordSwitchWrite(dir.path(), browser, kManualAccessibility, false));

  std::vector<SwitchRecord> records = loadSwitches(dir.path());
  ASSERT_EQ(records.size(), 2u);
  const SwitchRecord* first = findSwitchRecord(records, browser);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->values, (std::map<std::string, bool>{{kManualAccessibility, false}}));
  EXPECT_EQ(first->writes, (std::map<std::string, int64_t>{{kManualAccessibility, 2}}));
  const SwitchRecord* second = findSwitchRecord(records, restarted);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->values.at(kEnhancedUserInterface), true);
  // The pid matches both records, but the lookup compares the bundle and launch time as well, so
  // it finds neither.
  EXPECT_EQ(findSwitchRecord(records, AppInstance{501, std::nullopt, std::nullopt}), nullptr);
}

TEST(SwitchFileTest, RoundTripsInstancesWithoutBundleOrLaunchTime) {
  std::vector<SwitchRecord> records = {SwitchRecord{AppInstance{1, std::nullopt, std::nullopt},
                                                    {{kManualAccessibility, true}},
                                                    {{kManualAccessibility, 1}}},
                                       SwitchRecord{AppInstance{2, "b", 3.5}, {}, {}}};
  std::string error;
  EXPECT_EQ(parseSwitches(serializeSwitches(records), &error), records) << error;
  // A pid given as a string is refused, and so is an object where the list of records belongs.
  EXPECT_FALSE(parseSwitches(R"([{"pid": "1"}])", &error).has_value());
  EXPECT_FALSE(parseSwitches(R"({"pid": 1})", &error).has_value());
}

TEST(SwitchFileTest, APlantedLinkIsReplacedNotWrittenThrough) {
  TestDirectory dir;
  TestDirectory elsewhere;
  std::string victim = elsewhere.file("victim");
  ASSERT_TRUE(writeFileAtomically(victim, "keep"));
  ASSERT_EQ(::symlink(victim.c_str(), dir.file(kSwitchesFile).c_str()), 0);
  EXPECT_TRUE(loadSwitches(dir.path()).empty());

  ASSERT_TRUE(recordSwitchWrite(dir.path(), AppInstance{1, std::nullopt, std::nullopt},
                                kManualAccessibility, true));
  // The write must leave the link's target as it was and put a file of its own in the link's
  // place.
  EXPECT_EQ(readRegularFile(victim), "keep");
  EXPECT_FALSE(std::filesystem::is_symlink(dir.file(kSwitchesFile)));
  EXPECT_EQ(loadSwitches(dir.path()).size(), 1u);
}

}  // namespace
}  // namespace mervanto::simdesk
