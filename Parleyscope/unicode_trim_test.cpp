// Tests of trimming at both ends by Unicode scalar.
#include "Parleyscope/unicode_trim.h"

#include <gtest/gtest.h>

namespace mervanto {
namespace {

struct TrimCase {
  std::string_view text;
  std::string_view expected;
};

class TrimHorizontalWhitespaceTest : public testing::TestWithParam<TrimCase> {};

TEST_P(TrimHorizontalWhitespaceTest, TrimsOnlyTheEnds) {
  EXPECT_EQ(trimHorizontalWhitespace(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, TrimHorizontalWhitespaceTest,
    testing::Values(TrimCase{"", ""}, TrimCase{" \t ", ""}, TrimCase{"  a b  ", "a b"},
                    // No-break space, em space and ideographic space are space separators.
                    TrimCase{"\u00a0\u2003x\u3000", "x"},
                    // Line feed and line separator are not horizontal.
                    TrimCase{"\nx\u2028", "\nx\u2028"},
                    // A broken sequence stops the trim and is kept.
                    TrimCase{" \xff ", "\xff"}, TrimCase{"\xe2\x80 ", "\xe2\x80"}));

TEST(TrimScalarsTest, UsesTheGivenSet) {
  auto dashes = [](UChar32 c) { return c == '-' || c == 0x2014; };
  EXPECT_EQ(trimScalars("\u2014-a-b-\u2014", dashes), "a-b");
}

}  // namespace
}  // namespace mervanto
