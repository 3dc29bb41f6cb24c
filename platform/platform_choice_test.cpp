#include "platform/platform_choice.h"

#include <gtest/gtest.h>

namespace mervanto {
namespace {

TEST(PlatformChoiceTest, NamesOfThePlatforms) {
  struct Case {
    const char* value;
    std::optional<PlatformKind> kind;
  };
  const Case cases[] = {
      {nullptr, PlatformKind::simulatedDesktop},
      {"", PlatformKind::simulatedDesktop},
      {"simdesk", PlatformKind::simulatedDesktop},
      {"linux", PlatformKind::linuxDesktop},
      {"Linux", std::nullopt},
      {"linux ", std::nullopt},
      {" simdesk", std::nullopt},
      {"macos", std::nullopt},
      {"linux\nsimdesk", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platformNamed(c.value), c.kind) << (c.value ? c.value : "(unset)");
  }
}

}  // namespace
}  // namespace mervanto
