// Tests of the line framing: lines split across chunks, several in one chunk, and
// the cap on unterminated input.
#include "platform/runtime/pending_input.h"

#include <gtest/gtest.h>

namespace mervanto {
namespace {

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

TEST(PendingInputTest, OverlongUnterminatedInputIsDiscarded) {
  PendingInput input;
  std::string big(PendingInput::kLimit, 'x');
  EXPECT_TRUE(input.append(big).empty());
  EXPECT_EQ(input.size(), PendingInput::kLimit);  // exactly at the cap: kept
  EXPECT_TRUE(input.append("y").empty());
  EXPECT_EQ(input.size(), 0u);  // over the cap: emptied
  // The tail of the over-long line becomes a line of its own.
  EXPECT_EQ(input.append("tail\nnext\n"), (std::vector<std::string>{"tail", "next"}));
}

TEST(PendingInputTest, CompleteLinesInALargeChunkAreKept) {
  PendingInput input;
  std::string line(PendingInput::kLimit + 10, 'z');
  auto lines = input.append(line + "\nrest");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].size(), line.size());
  EXPECT_EQ(input.size(), 4u);
}

}  // namespace
}  // namespace mervanto
