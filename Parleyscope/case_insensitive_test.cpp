// Tests of the case-insensitive comparison and its byte ranges in the original text.
#include "Parleyscope/case_insensitive.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

namespace mervanto {
namespace {

using Range = std::optional<std::pair<size_t, size_t>>;

TEST(FoldCase, FoldsFullyAndWithoutLocale) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"Alice (You)", "alice (you)"},
      {"\u00C9LODIE", "\u00E9lodie"},
      {"Stra\u00DFe", "strasse"},                // ß folds to two letters
      {"\u1E9E", "ss"},                          // capital sharp s
      {"I\u0131", "i\u0131"},                    // no Turkish special case: dotless i stays
      {"\u0130", "i\u0307"},                     // capital I with dot above: i and a combining dot
      {"\u212A", "k"},                           // Kelvin sign folds into ASCII
      {"\xCE\xA3\xCE\xA3", "\xCF\x83\xCF\x83"},  // capital sigma, no final form
      {"a\xFF"
       "B",
       "a\xFF"
       "b"},  // an undecodable byte is kept as it is
  };
  for (const auto& [text, folded] : cases) {
    EXPECT_EQ(foldCase(text), folded) << text;
  }
}

TEST(EqualsIgnoringCase, ComparesFoldings) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  const Case cases[] = {
      {"", "", true},
      {"Bob", "bOB", true},
      {"Bob", "Bobby", false},
      {"Bob", "Rob", false},
      {"\u00C9lodie", "\u00E9LODIE", true},
      {"Stra\u00DFe", "STRASSE", true},
      {"I", "\u0131", false},  // default folding: I is i, never dotless
      {"i", "\u0130", false},
      {"e\u0301", "\u00E9", false},  // no normalisation
  };
  for (const Case& c : cases) {
    EXPECT_EQ(equalsIgnoringCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
  }
}

TEST(ContainsIgnoringCase, FindsWholeCharacters) {
  struct Case {
    const char* text;
    const char* part;
    bool contains;
  };
  const Case cases[] = {
      {"Alice (YOU)", "(you)", true},
      {"Alice", "(you)", false},
      {"Alice", "", true},
      {"Al", "Alice", false},
      {"Ana (T\u00DA)", "(t\u00FA)", true},
      {"Gro\u00DF", "SS", true},
      {"Gro\u00DF", "gross", true},
      {"Gro\u00DF", "s", false},  // only half of the folding of ß
      {"\u212Aate", "kat", true},
      {"DIYAR", "d\u0131yar", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(containsIgnoringCase(c.text, c.part), c.contains) << c.text << " / " << c.part;
  }
}

TEST(FindLastIgnoringCase, AnswersTheLastRangeInTheOriginal) {
  struct Case {
    std::string text;
    std::string part;
    Range expected;
  };
  const Case cases[] = {
      {"Ann (you) (YOU)", "(You)", std::make_pair(10, 15)},
      {"Ann", "(you)", std::nullopt},
      {"Ann", "", std::make_pair(3, 3)},
      {"", "a", std::nullopt},
      {"aaa", "AA", std::make_pair(1, 3)},
      // "\u00C9" takes two bytes, so the range is in bytes of the original.
      {"\u00C9ric (VOUS)", "(vous)", std::make_pair(6, 12)},
      {"Ren\u00C9e", "\u00E9E", std::make_pair(3, 6)},
      // The folding of ß is longer than ß: the range still covers ß's two bytes.
      {"Gro\u00DF und gro\u00DF", "GROSS", std::make_pair(10, 15)},
      {"Stra\u00DFe", "sse", std::make_pair(4, 7)},
      {"Stra\u00DFe", "se", std::nullopt},  // would start inside ß
      {"Jo\u00E3o (voc\u00CA)", "(voc\u00EA)", std::make_pair(6, 13)},
      {"I\u0131i", "\u0131", std::make_pair(1, 3)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(findLastIgnoringCase(c.text, c.part), c.expected) << c.text << " / " << c.part;
  }
}

TEST(SuffixStartIgnoringCase, AnswersWhereTheSuffixBegins) {
  struct Case {
    std::string text;
    std::string suffix;
    std::optional<size_t> expected;
  };
  const Case cases[] = {
      {"Alice (You)", "(you)", 6},
      {"Alice (You) x", "(you)", std::nullopt},
      {"Alice", "", 5},
      {"ce", "Alice", std::nullopt},
      {"Alice", "ALICE", 0},
      {"Gr\u00FC\u00DF", "\u00DCSS", 2},
      {"Gr\u00FC\u00DF", "s", std::nullopt},  // half of ß is no suffix
      {"Bj\u00F6rn", "\u00D6RN", 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(suffixStartIgnoringCase(c.text, c.suffix), c.expected) << c.text << " / " << c.suffix;
  }
}

}  // namespace
}  // namespace mervanto
