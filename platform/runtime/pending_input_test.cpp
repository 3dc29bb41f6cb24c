// Tests of the line framing: lines split across chunks, several in one chunk, and
// the cap on a line's length, which gives the same lines however reads cut the
// stream.
#include "platform/runtime/pending_input.h"

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace mervanto {
namespace {

constexpr size_t kCap = PendingInput::kLimit;

TEST(PendingInputTest, SplitsLinesAcrossChunks) {
  PendingInput input;
  EXPECT_TRUE(input.append("{\"apps\":").empty());
  EXPECT_EQ(input.append("[]}\n{\"a\""), std::vector<std::string>{"{\"apps\":[]}"});
  EXPECT_EQ(input.append(":1}\n\nlast\n"), (std::vector<std::string>{"{\"a\":1}", "", "last"}));
  EXPECT_EQ(input.size(), 0u);
}

TEST(PendingInputTest, TwoLinesInOneChunkComeInOrder) {
  PendingInput input;
  EXPECT_EQ(input.append("one\ntwo\nthr"), (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(input.append("ee\n"), std::vector<std::string>{"three"});
}

TEST(PendingInputTest, UnterminatedInputBeyondTheCapStopsWaitingAndItsTailIsNoLine) {
  PendingInput input;
  EXPECT_TRUE(input.append(std::string(kCap, 'x')).empty());
  EXPECT_EQ(input.size(), kCap);  // exactly at the cap: it may still end in time
  EXPECT_FALSE(input.discarding());
  EXPECT_TRUE(input.append("y").empty());
  EXPECT_EQ(input.size(), 0u);  // over the cap: nothing more waits
  EXPECT_TRUE(input.discarding());
  // The tail of the over-long line goes with it; the line after it is whole.
  EXPECT_EQ(input.append("{\"apps\":[]}\nnext\n"), std::vector<std::string>{"next"});
  EXPECT_FALSE(input.discarding());
}

TEST(PendingInputTest, AnOverlongCompleteLineInOneChunkIsDropped) {
  PendingInput input;
  const std::string line(kCap + 10, 'z');
  EXPECT_TRUE(input.append(line + "\nrest").empty());
  EXPECT_EQ(input.size(), 4u);
  EXPECT_EQ(input.append("\n"), std::vector<std::string>{"rest"});
}

// --- the same stream, cut into reads in many ways ---

struct Stream {
  const char* name;
  std::string bytes;
  std::vector<std::string> lines;
  // The stream ends inside an over-long line.
  bool endsDiscarding = false;
};

// Parameters print as their names, not as bytes.
void PrintTo(const Stream& stream, std::ostream* out) {
  *out << stream.name;
}

std::string apps(const std::string& padding) {
  return "{\"apps\":[\"meet\"],\"pad\":\"" + padding + "\"}";
}

std::vector<Stream> streams() {
  const std::string atCap(kCap, 'a');
  const std::string good = "{\"apps\":[]}";
  // A 70 KB command, valid JSON: it must not run however it arrives.
  const std::string command = apps(std::string(70000, 'p'));
  // A line whose tail alone is a valid command.
  const std::string tailCommand = std::string(kCap + 1, 'A') + good;
  return {
      {"OrdinaryLines", "one\n\n" + good + "\nlast\n", {"one", "", good, "last"}},
      {"LineExactlyAtTheCap", atCap + "\n" + good + "\n", {atCap, good}},
      {"LineOneOverTheCap", std::string(kCap + 1, 'b') + "\n" + good + "\n", {good}},
      {"SeventyKilobyteCommand", command + "\n", {}},
      {"OverlongThenGoodInOneRead", command + "\n" + good + "\n", {good}},
      {"GoodThenOverlongThenGood", good + "\n" + command + "\n" + good + "\n", {good, good}},
      {"TwoOverlongLinesInARow",
       std::string(kCap + 1, 'c') + "\n" + std::string(3 * kCap, 'd') + "\n" + good + "\n",
       {good}},
      {"TailOfAnOverlongLineIsNoCommand", tailCommand + "\n" + good + "\n", {good}},
      {"LineAtTheCapAfterAGoodLine", good + "\n" + atCap + "\n", {good, atCap}},
      {"OverlongUnterminatedAtTheEnd", good + "\n" + std::string(kCap + 5, 'w'), {good}, true},
  };
}

struct Split {
  const char* name;
  // The reads of `bytes`, in order.
  std::vector<std::string> (*cut)(const std::string& bytes);
};

std::vector<std::string> piecesOf(const std::string& bytes, size_t size) {
  std::vector<std::string> pieces;
  for (size_t at = 0; at < bytes.size(); at += size)
    pieces.push_back(bytes.substr(at, size));
  return pieces;
}

// Two reads, the first ending `offset` bytes into the stream.
std::vector<std::string> splitAt(const std::string& bytes, size_t offset) {
  offset = std::min(offset, bytes.size());
  return {bytes.substr(0, offset), bytes.substr(offset)};
}

// Three reads, cut just before and just after the first line feed past the cap.
std::vector<std::string> aroundTheFeed(const std::string& bytes) {
  size_t feed = bytes.find('\n', kCap - 1);
  if (feed == std::string::npos) feed = bytes.size() - 1;
  return {bytes.substr(0, feed), bytes.substr(feed, 1), bytes.substr(feed + 1)};
}

void PrintTo(const Split& split, std::ostream* out) {
  *out << split.name;
}

const Split kSplits[] = {
    {"Whole", [](const std::string& b) { return std::vector<std::string>{b}; }},
    {"OneBytePieces", [](const std::string& b) { return piecesOf(b, 1); }},
    {"SevenBytePieces", [](const std::string& b) { return piecesOf(b, 7); }},
    {"PiecesOf4096", [](const std::string& b) { return piecesOf(b, 4096); }},
    {"PiecesOfTheCapLessOne", [](const std::string& b) { return piecesOf(b, kCap - 1); }},
    {"PiecesOfTheCap", [](const std::string& b) { return piecesOf(b, kCap); }},
    {"PiecesOfTheCapPlusOne", [](const std::string& b) { return piecesOf(b, kCap + 1); }},
    {"SplitAtTheCapLessOne", [](const std::string& b) { return splitAt(b, kCap - 1); }},
    {"SplitAtTheCap", [](const std::string& b) { return splitAt(b, kCap); }},
    {"SplitAtTheCapPlusOne", [](const std::string& b) { return splitAt(b, kCap + 1); }},
    {"SplitAtTheCapPlusTwo", [](const std::string& b) { return splitAt(b, kCap + 2); }},
    {"SplitAtTheCapPlusTwelve", [](const std::string& b) { return splitAt(b, kCap + 12); }},
    {"AroundTheLineFeed", aroundTheFeed},
};

class PendingInputSplitTest : public testing::TestWithParam<std::tuple<Stream, Split>> {};

TEST_P(PendingInputSplitTest, EveryCutGivesTheSameLines) {
  const auto& [stream, split] = GetParam();
  PendingInput input;
  std::vector<std::string> lines;
  for (const std::string& read : split.cut(stream.bytes)) {
    for (auto& line : input.append(read))
      lines.push_back(std::move(line));
    EXPECT_LE(input.size(), kCap) << "more than the cap waited";
  }
  ASSERT_EQ(lines.size(), stream.lines.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].size(), stream.lines[i].size()) << "line " << i;
    EXPECT_TRUE(lines[i] == stream.lines[i]) << "line " << i;
  }
  EXPECT_EQ(input.discarding(), stream.endsDiscarding);
  if (!stream.endsDiscarding) {
    EXPECT_EQ(input.size(), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, PendingInputSplitTest,
                         testing::Combine(testing::ValuesIn(streams()), testing::ValuesIn(kSplits)),
                         [](const auto& caseInfo) {
                           return std::string(std::get<0>(caseInfo.param).name) + "_" +
                                  std::get<1>(caseInfo.param).name;
                         });

}  // namespace
}  // namespace mervanto
