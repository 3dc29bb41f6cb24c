// Tests of the monitor's output line and its emission rule.
#include "Parleyscope/monitor_output.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace mervanto {
namespace {

MeetingReading aliceSpeaking() {
  MeetingReading reading;
  reading.app = "meet";
  reading.participants = 3;
  reading.speakers = {"Alice"};
  reading.remotes = {"Alice", "Bob"};
  reading.selfSeen = true;
  return reading;
}

TEST(ReadingsLineTest, IsCompactSortedAndWritesOnlyPublicFields) {
  std::string line = readingsLine({aliceSpeaking()}, 1700000000.1234, 37);
  EXPECT_EQ(line, R"({"at":1700000000123,"pollMs":37,"readings":[{"app":"meet","blind":false,)"
                  R"("participants":3,"speakers":["Alice"],"truncated":false,"unnamed":0}]})"
                  "\n");
}

TEST(ReadingsLineTest, EmptyReadingsAreAnEmptyArray) {
  EXPECT_EQ(readingsLine({}, 2.0, 0), "{\"at\":2000,\"pollMs\":0,\"readings\":[]}\n");
}

TEST(ReadingsLineTest, BrokenUtf8InANameStillGivesValidJson) {
  MeetingReading reading = aliceSpeaking();
  reading.speakers = {"Al\xffice"};
  std::string line = readingsLine({reading}, 1, 1);
  auto parsed = nlohmann::json::parse(line, nullptr, false);
  ASSERT_FALSE(parsed.is_discarded()) << line;
  EXPECT_EQ(parsed["readings"][0]["speakers"][0], "Al\xef\xbf\xbdice");
}

struct RoundingCase {
  double seconds;
  long long milliseconds;
};

class RoundingTest : public testing::TestWithParam<RoundingCase> {};

TEST_P(RoundingTest, RoundsHalfAwayFromZero) {
  EXPECT_EQ(roundedMilliseconds(GetParam().seconds), GetParam().milliseconds);
}

INSTANTIATE_TEST_SUITE_P(Table, RoundingTest,
                         testing::Values(RoundingCase{0.0005, 1}, RoundingCase{0.0004, 0},
                                         RoundingCase{0.0125, 13}, RoundingCase{-0.0005, -1},
                                         RoundingCase{1.0, 1000}));

class EmitterTest : public testing::Test {
 protected:
  Emitter emitter{[this](const std::string& line) {
    lines.push_back(line);
    return writeSucceeds;
  }};
  std::vector<std::string> lines;
  bool writeSucceeds = true;
};

TEST_F(EmitterTest, FirstPollAlwaysWrites) {
  EXPECT_EQ(emitter.emit({}, 100, 1, 100), Emitter::Outcome::written);
  EXPECT_EQ(lines.size(), 1u);
}

TEST_F(EmitterTest, UnchangedReadingsWaitForTheKeepalive) {
  emitter.emit({aliceSpeaking()}, 100, 1, 100);
  EXPECT_EQ(emitter.emit({aliceSpeaking()}, 100.5, 1, 100.5), Emitter::Outcome::unchanged);
  EXPECT_EQ(emitter.emit({aliceSpeaking()}, 104.99, 1, 104.99), Emitter::Outcome::unchanged);
  EXPECT_EQ(emitter.emit({aliceSpeaking()}, 105, 1, 105), Emitter::Outcome::written);
  EXPECT_EQ(emitter.emit({aliceSpeaking()}, 105.5, 1, 105.5), Emitter::Outcome::unchanged);
  EXPECT_EQ(lines.size(), 2u);
}

TEST_F(EmitterTest, ChangeInAnUnwrittenFieldStillWrites) {
  emitter.emit({aliceSpeaking()}, 100, 1, 100);
  MeetingReading changed = aliceSpeaking();
  changed.selfSpeaking = true;
  EXPECT_EQ(emitter.emit({changed}, 100.5, 1, 100.5), Emitter::Outcome::written);
  ASSERT_EQ(lines.size(), 2u);
  // Looks identical apart from the time fields.
  EXPECT_EQ(lines[0].substr(lines[0].find("readings")), lines[1].substr(lines[1].find("readings")));
}

TEST_F(EmitterTest, ChangedListLengthWrites) {
  emitter.emit({aliceSpeaking()}, 100, 1, 100);
  EXPECT_EQ(emitter.emit({}, 100.5, 1, 100.5), Emitter::Outcome::written);
  EXPECT_EQ(emitter.emit({}, 101, 1, 101), Emitter::Outcome::unchanged);
}

TEST_F(EmitterTest, FailedWriteLeavesStateUnchanged) {
  emitter.emit({}, 100, 1, 100);
  writeSucceeds = false;
  EXPECT_EQ(emitter.emit({aliceSpeaking()}, 101, 1, 101), Emitter::Outcome::writeFailed);
  writeSucceeds = true;
  // The failed line did not count as written: the same readings are new again.
  EXPECT_EQ(emitter.emit({aliceSpeaking()}, 101.5, 1, 101.5), Emitter::Outcome::written);
}

}  // namespace
}  // namespace mervanto
