// Tests of the participant name normalisation.
#include "Parleyscope/participant_name.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace mervanto {
namespace {

std::string repeat(std::string_view piece, int count) {
  std::string out;
  for (int i = 0; i < count; ++i)
    out += piece;
  return out;
}

// Man, woman, girl, boy joined by zero-width joiners: seven scalars, one character.
const std::string kFamily =
    "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7\xE2\x80\x8D\xF0\x9F"
    "\x91\xA6";
// Regional indicators F and R: two scalars, one character.
const std::string kFlag = "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7";

struct NameCase {
  const char* what;
  std::string raw;
  std::optional<std::string> expected;
};

TEST(ParticipantName, NormalisesLabels) {
  const NameCase cases[] = {
      {"empty", "", std::nullopt},
      {"only whitespace", " \t\n\u00A0\u2003 ", std::nullopt},
      {"only separators and spaces", " - | \u00B7 ", std::nullopt},
      {"every separator", ",;:-\u2013\u2014\u00B7|", std::nullopt},
      {"plain", "Alice", "Alice"},
      {"inner runs collapse", "  Alice   Smith  ", "Alice Smith"},
      {"line break", "Alice\nSmith", "Alice Smith"},
      {"crlf and tab", "Alice\r\n\tSmith", "Alice Smith"},
      {"no-break space", "Alice\u00A0Smith", "Alice Smith"},
      {"ideographic space", "\u3000Alice\u3000Smith\u3000", "Alice Smith"},
      {"line separator", "Alice\u2028Smith", "Alice Smith"},
      {"trailing hyphen after space", "Alice -", "Alice"},
      {"trailing comma and space", "Alice, ", "Alice"},
      {"middle dot and bar", "\u00B7 Alice |", "Alice"},
      {"dashes and colon", "\u2014 Alice \u2013:;", "Alice"},
      {"separators inside stay", "Jean-Luc Picard", "Jean-Luc Picard"},
      {"separators inside with spaces stay", "Alice | Bob", "Alice | Bob"},
      {"brackets are kept", "(Alice)", "(Alice)"},
      {"bracket stops the trim", "- (Alice) -", "(Alice)"},
      {"other punctuation is kept", ".Alice!", ".Alice!"},
      {"no case change", "ALICE smith", "ALICE smith"},
      {"accented", " Jos\u00E9 ", "Jos\u00E9"},
      {"200 letters", repeat("a", 200), repeat("a", 128)},
      {"exactly 128 letters", repeat("b", 128), repeat("b", 128)},
      {"128 accented letters of two scalars", repeat("e\u0301", 130), repeat("e\u0301", 128)},
      {"family emoji at 128", repeat("x", 127) + kFamily + "yz", repeat("x", 127) + kFamily},
      {"flag at 128", repeat("x", 127) + kFlag + kFlag, repeat("x", 127) + kFlag},
      {"trim before the cut", repeat(" -", 10) + repeat("c", 130), repeat("c", 128)},
  };
  for (const NameCase& c : cases) {
    EXPECT_EQ(participantName(c.raw), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace mervanto
