// The Linux accessibility service without an accessibility bus: nothing to read, and
// every call says so in the status the monitor knows.
#include "platform/linux/atspi_accessibility.h"

#include <gtest/gtest.h>

#include <string>

#include "test-support/scoped_environment.h"

namespace mervanto::linuxdesk {
namespace {

TEST(AtspiAccessibilityTest, WithoutAnAccessibilityBusNothingIsTrustedAndNoCallCompletes) {
  ScopedEnvironment bus("AT_SPI_BUS_ADDRESS", "unix:path=/nonexistent/mervanto-accessibility-bus");
  {
    AtspiAccessibility accessibility;
    EXPECT_FALSE(accessibility.isProcessTrusted());
    EXPECT_NE(accessibility.connectError().find("does not answer"), std::string::npos)
        << accessibility.connectError();
    AXElement application = accessibility.application(1);
    EXPECT_EQ(application.service, &accessibility);
    AXValue value;
    EXPECT_EQ(accessibility.copyAttributeValue(application, "AXWindows", &value),
              kAXErrorCannotComplete);
    EXPECT_EQ(accessibility.copyMultipleAttributeValues(application, {"AXRole", "AXTitle"}, &value),
              kAXErrorCannotComplete);
    EXPECT_EQ(accessibility.setAttributeValue(application, "AXManualAccessibility", true),
              kAXErrorCannotComplete);
    EXPECT_EQ(accessibility.setAttributeValue(application, "AXEnhancedUserInterface", true),
              kAXErrorAttributeUnsupported);
    // An element of another service is not ours to read.
    AXElement foreign{nullptr, 1, 0};
    EXPECT_EQ(accessibility.copyAttributeValue(foreign, "AXRole", &value), kAXErrorIllegalArgument);
  }
}

}  // namespace
}  // namespace mervanto::linuxdesk
