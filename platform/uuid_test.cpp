// Tests of UUIDs: random ones carry the version and variant bits and read back.
#include "platform/uuid.h"

#include <set>

#include <gtest/gtest.h>

namespace mervanto {
namespace {

TEST(Uuid, RandomOnesAreVersionFourInUpperCaseAndReadBack) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    std::string text = randomUuidString();
    ASSERT_EQ(text.size(), 36u) << text;
    EXPECT_EQ(text[14], '4') << "version 4: " << text;
    EXPECT_NE(std::string("89AB").find(text[19]), std::string::npos) << "variant: " << text;
    for (char c : text)
      EXPECT_FALSE(c >= 'a' && c <= 'z') << text;
    auto parsed = Uuid::fromString(text);
    ASSERT_TRUE(parsed) << text;
    EXPECT_EQ(parsed->uuidString(), text);
    seen.insert(text);
  }
  EXPECT_EQ(seen.size(), 50u);
}

}  // namespace
}  // namespace mervanto
