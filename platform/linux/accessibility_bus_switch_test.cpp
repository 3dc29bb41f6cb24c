// The session's accessibility setting on an in-memory stand-in: turned off only by
// the process that turned it on and only while still on; the record that lets the next
// run undo a killed run's change, read only when it can be trusted.
#include "platform/linux/accessibility_bus_switch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/files.h"
#include "platform/process_start.h"
#include "test-support/test_directory.h"

namespace mervanto::linuxdesk {
namespace {

// The setting, with what was done to it.
class FakeStatus : public AccessibilityStatus {
 public:
  explicit FakeStatus(std::optional<bool> initial, std::string recordPath = {})
      : value(initial), recordPath_(std::move(recordPath)) {}

  std::optional<bool> isEnabled() override { return value; }
  bool setEnabled(bool enabled) override {
    ++writes;
    if (!writable || !value) return false;
    if (enabled) recordedWhenTurnedOn = fileStamp(recordPath_).exists;
    value = enabled;
    return true;
  }

  std::optional<bool> value;  // nothing: cannot be read
  bool writable = true;
  int writes = 0;
  bool recordedWhenTurnedOn = false;

 private:
  std::string recordPath_;
};

constexpr int32_t kOtherPid = 4242;
constexpr uint64_t kOtherStart = 500;
const ProcessIdentity kSelf{1000, 77};

// A process directory with the stat line the kernel writes.
void addProcess(const TestDirectory& proc, int32_t pid, uint64_t startTicks) {
  std::string dir = proc.file(std::to_string(pid));
  std::filesystem::create_directory(dir);
  std::ofstream(dir + "/stat") << pid << " (monitor (x)) S 1 2 3 0 -1 4194560 1 0 0 0 "
                               << "5 6 0 0 20 0 30 0 " << startTicks << " 100 200\n";
}

class AccessibilityBusSwitchTest : public testing::Test {
 protected:
  AccessibilityBusSwitchTest() {
    addProcess(proc, kOtherPid, kOtherStart);
    addProcess(proc, kSelf.pid, kSelf.startTicks);
  }

  std::string recordPath() const {
    return joinPath(records.path(), AccessibilityBusSwitch::kRecordFileName);
  }
  bool recorded() const { return fileStamp(recordPath()).exists; }

  TestDirectory records;
  TestDirectory proc;
};

enum class Step { turnOn, restore, othersTurnOff, othersTurnOn, writesFail };

struct RuleCase {
  const char* name;
  std::optional<bool> before;
  std::vector<Step> steps;
  std::optional<bool> after;
  int writes;
  bool recordLeft;
};

class SwitchRuleTest : public AccessibilityBusSwitchTest,
                       public testing::WithParamInterface<RuleCase> {};

TEST_P(SwitchRuleTest, TurnsOffOnlyWhatItTurnedOnAndIsStillOn) {
  const RuleCase& c = GetParam();
  FakeStatus status(c.before, recordPath());
  AccessibilityBusSwitch busSwitch(status, records.path(), kSelf, proc.path());
  for (Step step : c.steps) {
    switch (step) {
      case Step::turnOn:
        busSwitch.turnOn();
        break;
      case Step::restore:
        busSwitch.restore();
        break;
      case Step::othersTurnOff:
        status.value = false;
        break;
      case Step::othersTurnOn:
        status.value = true;
        break;
      case Step::writesFail:
        status.writable = false;
        break;
    }
  }
  EXPECT_EQ(status.value, c.after);
  EXPECT_EQ(status.writes, c.writes);
  EXPECT_EQ(recorded(), c.recordLeft);
  if (c.recordLeft) {
    EXPECT_EQ(parseSwitchRecord(readRegularFile(recordPath()).value_or("")), kSelf);
  }
}

using S = Step;
INSTANTIATE_TEST_SUITE_P(
    Rules, SwitchRuleTest,
    testing::Values(
        RuleCase{"offBefore", false, {S::turnOn, S::restore}, false, 2, false},
        RuleCase{"onBefore", true, {S::turnOn, S::restore}, true, 0, false},
        RuleCase{"onWhileRunning", false, {S::turnOn}, true, 1, true},
        RuleCase{"turnedOnOnce", false, {S::turnOn, S::turnOn, S::restore}, false, 2, false},
        RuleCase{
            "othersTurnedItOff", false, {S::turnOn, S::othersTurnOff, S::restore}, false, 1, false},
        RuleCase{"turnedOnAgainAfterOthersTurnedItOff",
                 false,
                 {S::turnOn, S::othersTurnOff, S::turnOn, S::restore},
                 false,
                 3,
                 false},
        RuleCase{"othersTurnedItOnWithoutUs", false, {S::othersTurnOn, S::restore}, true, 0, false},
        RuleCase{
            "restoredThenNeededAgain", false, {S::turnOn, S::restore, S::turnOn}, true, 3, true},
        RuleCase{"refused", false, {S::writesFail, S::turnOn, S::restore}, false, 1, false},
        RuleCase{"unreadable", std::nullopt, {S::turnOn, S::restore}, std::nullopt, 0, false},
        RuleCase{"cannotTurnOffKeepsTheRecord",
                 false,
                 {S::turnOn, S::writesFail, S::restore},
                 true,
                 2,
                 true}),
    [](const testing::TestParamInfo<RuleCase>& param) { return std::string(param.param.name); });

TEST_F(AccessibilityBusSwitchTest, RecordsBeforeTurningOnAndCallsBackWhileItIsOff) {
  FakeStatus status(false, recordPath());
  AccessibilityBusSwitch busSwitch(status, records.path(), kSelf, proc.path());
  // The writes so far at each call: none by the turnOn that calls.
  std::vector<int> calls;
  auto whileOff = [&] {
    EXPECT_EQ(status.value, false);
    calls.push_back(status.writes);
  };
  EXPECT_TRUE(busSwitch.turnOn(whileOff));
  EXPECT_EQ(calls, std::vector<int>{0});
  EXPECT_TRUE(status.recordedWhenTurnedOn) << "a kill right after must leave the record";
  struct stat st {};
  ASSERT_EQ(::stat(recordPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(busSwitch.turnOn(whileOff));
  EXPECT_EQ(calls.size(), 1u) << "on: not called again";
  // Someone else turns it off: it is off again until turned on again.
  status.value = false;
  EXPECT_TRUE(busSwitch.turnOn(whileOff));
  EXPECT_EQ(calls, (std::vector<int>{0, 1}));

  // Found on, or unreadable: never known off, so never called.
  FakeStatus on(true);
  AccessibilityBusSwitch foundOn(on, records.path(), kSelf, proc.path());
  EXPECT_TRUE(foundOn.turnOn(whileOff));
  FakeStatus unknown(std::nullopt);
  AccessibilityBusSwitch unreadable(unknown, records.path(), kSelf, proc.path());
  EXPECT_FALSE(unreadable.turnOn(whileOff));
  EXPECT_EQ(calls.size(), 2u);
}

TEST_F(AccessibilityBusSwitchTest, WithoutADirectoryItSwitchesButRecordsNothing) {
  FakeStatus status(false);
  AccessibilityBusSwitch busSwitch(status, std::nullopt, kSelf, proc.path());
  EXPECT_TRUE(busSwitch.turnOn());
  EXPECT_TRUE(busSwitch.recordPath().empty());
  busSwitch.restore();
  EXPECT_EQ(status.value, false);
  busSwitch.recover();
  EXPECT_EQ(status.writes, 2);
}

struct RecoveryCase {
  const char* name;
  const char* record;  // nothing: no record file
  std::optional<bool> setting;
  std::optional<bool> after;
  bool recordLeft;
};

class RecoveryTest : public AccessibilityBusSwitchTest,
                     public testing::WithParamInterface<RecoveryCase> {};

TEST_P(RecoveryTest, UndoesOnlyWhatAProcessThatIsGoneLeftOn) {
  const RecoveryCase& c = GetParam();
  if (c.record) {
    ASSERT_TRUE(writeFileAtomically(recordPath(), c.record));
  }
  FakeStatus status(c.setting);
  AccessibilityBusSwitch busSwitch(status, records.path(), kSelf, proc.path());
  busSwitch.recover();
  EXPECT_EQ(status.value, c.after);
  EXPECT_EQ(recorded(), c.recordLeft);
  // Recovering never turns anything on.
  EXPECT_LE(status.writes, c.setting == true ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Records, RecoveryTest,
    testing::Values(
        RecoveryCase{"goneAndOn", R"({"pid":31337,"startTicks":9})", true, false, false},
        RecoveryCase{"goneAndAlreadyOff", R"({"pid":31337,"startTicks":9})", false, false, false},
        RecoveryCase{"pidReusedByAnother", R"({"pid":4242,"startTicks":499})", true, false, false},
        RecoveryCase{"stillRunning", R"({"pid":4242,"startTicks":500})", true, true, true},
        RecoveryCase{"settingUnreadable", R"({"pid":31337,"startTicks":9})", std::nullopt,
                     std::nullopt, true},
        RecoveryCase{"undecodable", R"({"pid":"4242"})", true, true, false},
        RecoveryCase{"noRecord", nullptr, true, true, false}),
    [](const testing::TestParamInfo<RecoveryCase>& param) {
      return std::string(param.param.name);
    });

TEST_F(AccessibilityBusSwitchTest, RecordOthersMayWriteIsNotActedOn) {
  ASSERT_TRUE(writeFileAtomically(recordPath(), R"({"pid":31337,"startTicks":9})", 0666));
  FakeStatus status(true);
  AccessibilityBusSwitch busSwitch(status, records.path(), kSelf, proc.path());
  busSwitch.recover();
  EXPECT_EQ(status.value, true);
  EXPECT_TRUE(recorded());
  // It is replaced by our own record when we turn the setting on.
  status.value = false;
  busSwitch.turnOn();
  struct stat st {};
  ASSERT_EQ(::stat(recordPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(parseSwitchRecord(readRegularFile(recordPath()).value_or("")), kSelf);
}

struct ParseCase {
  const char* text;
  std::optional<ProcessIdentity> expected;
};

class ParseSwitchRecordTest : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseSwitchRecordTest, AcceptsOnlyAPositivePidAndNonNegativeTicks) {
  EXPECT_EQ(parseSwitchRecord(GetParam().text), GetParam().expected) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ParseSwitchRecordTest,
    testing::Values(ParseCase{R"({"pid":12,"startTicks":34})", ProcessIdentity{12, 34}},
                    ParseCase{R"({"startTicks":0,"pid":2147483647,"more":[1]})",
                              ProcessIdentity{2147483647, 0}},
                    ParseCase{R"({"pid":2147483648,"startTicks":1})", std::nullopt},
                    ParseCase{R"({"pid":0,"startTicks":1})", std::nullopt},
                    ParseCase{R"({"pid":-5,"startTicks":1})", std::nullopt},
                    ParseCase{R"({"pid":5,"startTicks":-1})", std::nullopt},
                    ParseCase{R"({"pid":5,"startTicks":1.5})", std::nullopt},
                    ParseCase{R"({"pid":"5","startTicks":1})", std::nullopt},
                    ParseCase{R"({"pid":5})", std::nullopt},
                    ParseCase{R"([{"pid":5,"startTicks":1}])", std::nullopt},
                    ParseCase{"{", std::nullopt}, ParseCase{"", std::nullopt}));

TEST(SerializeSwitchRecordTest, RoundTrips) {
  ProcessIdentity identity{98765, 1234567890123u};
  EXPECT_EQ(serializeSwitchRecord(identity), R"({"pid":98765,"startTicks":1234567890123})");
  EXPECT_EQ(parseSwitchRecord(serializeSwitchRecord(identity)), identity);
}

TEST(ThisProcessTest, IsTheRunningProcessWithItsStartTime) {
  ProcessIdentity self = thisProcess();
  EXPECT_EQ(self.pid, ::getpid());
  EXPECT_GT(self.startTicks, 0u);
  EXPECT_EQ(processStartTicks("/proc", self.pid), self.startTicks);
}

}  // namespace
}  // namespace mervanto::linuxdesk
