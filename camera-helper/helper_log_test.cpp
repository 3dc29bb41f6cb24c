// Tests of the camera helper's log: subsystem, category, level and prefix of each line.
#include "camera-helper/helper_log.h"

#include <gtest/gtest.h>

#include "test-support/capturing_log.h"

namespace mervanto {
namespace {

// Two loggers write to one capturing log, and the records are compared for subsystem, category,
// level and finished text.
TEST(HelperLogTest, EveryLineCarriesTheSubsystemItsCategoryItsLevelAndThePrefix) {
  CapturingLog log;
  HelperLog helper(log);
  // The first logger relies on the default category "helper"; this one names its own.
  HelperLog feeder(log, "feeder");
  helper.notice("install: failed: %@", std::string("no approval"));
  helper.info("published %d camera(s)", 2);
  feeder.error("feeder: sink stream not found on device %u", 7u);
  feeder.info("feeder: sink started");
  const std::string subsystem = "com.mervanto.desktop.camera";
  // Comparing the whole list also checks the order of the lines and that no extra line was
  // written. The arguments are filled in behind the prefix.
  EXPECT_EQ(
      log.records(),
      (std::vector<CapturingLog::Record>{
          {subsystem, "helper", LogLevel::notice, "[MervantoLens] install: failed: no approval"},
          {subsystem, "helper", LogLevel::info, "[MervantoLens] published 2 camera(s)"},
          {subsystem, "feeder", LogLevel::error,
           "[MervantoLens] feeder: sink stream not found on device 7"},
          {subsystem, "feeder", LogLevel::info, "[MervantoLens] feeder: sink started"},
      }));
}

}  // namespace
}  // namespace mervanto
