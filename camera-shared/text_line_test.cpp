// Tests of cutting a text to a number of code points: at grapheme cluster
// boundaries, never inside a UTF-8 sequence, and without reading a long text whole.
#include "camera-shared/text_line.h"

#include <string>

#include <gtest/gtest.h>

namespace mervanto {
namespace {

// Whether `text` is well-formed UTF-8 (no sequence cut).
bool wellFormed(const std::string& text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The lead byte's top bits give the sequence length: 0xC3 >> 5 is 6, so two bytes; 0xE6 >> 4
    // is 14, so three. Other values from 0x80 up are taken as four.
    const size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : 4;
    // Catches a sequence cut at the end, such as a final 0xC3 without its second byte.
    if (i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    i += length;
  }
  return true;
}

// One row of the table. `name` becomes the test's suffix, so it must be unique and hold only
// letters, digits and underscores.
struct CutCase {
  const char* name;
  std::string text;
  size_t maxCodePoints;
  std::string expected;
};

class PrefixOfCodePointsTest : public testing::TestWithParam<CutCase> {};

TEST_P(PrefixOfCodePointsTest, CutsAtAClusterBoundaryWithinTheLimit) {
  const CutCase& c = GetParam();
  const std::string cut = prefixOfCodePoints(c.text, c.maxCodePoints);
  EXPECT_EQ(cut, c.expected);
  // Also shows that ill-formed bytes come back unchanged and not as a replacement character.
  EXPECT_EQ(c.text.compare(0, cut.size(), cut), 0) << "not a prefix";
}

// Man, woman and girl joined by two zero-width joiners: five code points in 18 bytes, yet one
// cluster. After "ab" a limit of 4 ends at the first joiner, so the whole emoji goes.
const std::string kFamily =
    "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
// A flag is two regional indicators. With both flags and a limit of 3 the cut falls inside the
// second, leaving the first flag's two code points.
const std::string kGermany = "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA";
const std::string kFrance = "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7";
const std::string kAcute = "\xCC\x81";  // combining acute accent

// Some literals are split because a hexadecimal escape takes in all hex digits that follow: "\xFE"
// directly before "abc" would be read as a single escape. In the truncated case E2 82 counts as
// one code point, so a limit of 3 keeps "a", those two bytes and "b".
INSTANTIATE_TEST_SUITE_P(
    Table, PrefixOfCodePointsTest,
    testing::Values(
        CutCase{"ShorterTextIsKept", "Acme", 10, "Acme"},
        CutCase{"TextOfExactlyTheLimitIsKept", "Acme", 4, "Acme"},
        CutCase{"LongerTextIsCut", "Acme Notes", 4, "Acme"},
        CutCase{"NothingKeptOfNothing", "Acme", 0, ""},
        CutCase{"TwoByteLettersStayWhole", "\xC3\xA9\xC3\xA9\xC3\xA9", 2, "\xC3\xA9\xC3\xA9"},
        CutCase{"ThreeByteLettersStayWhole", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", 2,
                "\xE6\x97\xA5\xE6\x9C\xAC"},
        CutCase{"AnAccentStaysWithItsLetter", "ae" + kAcute + "x", 2, "a"},
        CutCase{"AnAccentFittingWithItsLetterIsKept", "ae" + kAcute + "x", 3, "ae" + kAcute},
        CutCase{"AFamilyEmojiIsNotSplit", "ab" + kFamily, 4, "ab"},
        CutCase{"FlagsStayPairs", kGermany + kFrance, 3, kGermany},
        CutCase{"AClusterLongerThanTheLimitIsCutAtACodePoint", "a" + kAcute + kAcute + kAcute, 2,
                "a" + kAcute},
        CutCase{"AnIllFormedByteCountsAsOne",
                "\xFF\xFE"
                "abc",
                3,
                "\xFF\xFE"
                "a"},
        CutCase{"ATruncatedSequenceCountsAsOne",
                "a\xE2\x82"
                "bc",
                3,
                "a\xE2\x82"
                "b"}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST(PrefixOfCodePointsLongTextTest, SixtyThousandCharactersAreCutToTheLimit) {
  std::string name;
  while (name.size() < 60000)
    name += "Acme \xC3\xA9 ";
  const std::string cut = prefixOfCodePoints(name, 116);
  // Each repetition has 7 code points in 8 bytes, none longer than two bytes. So 116 code points
  // are 16 repetitions and "Acme", 132 bytes, between the two bounds.
  EXPECT_LE(cut.size(), 2 * 116u);
  EXPECT_GE(cut.size(), 116u);
  EXPECT_TRUE(wellFormed(cut));
  EXPECT_EQ(name.compare(0, cut.size(), cut), 0);
}

}  // namespace
}  // namespace mervanto
