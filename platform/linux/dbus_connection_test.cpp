// D-Bus peers that take a connection or a call and never answer: every operation of
// the accessibility service and the session setting still ends, by its own bound
// rather than the library's 25 s call or 90 s authentication timeouts.
#include "platform/linux/dbus_connection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "platform/linux/accessibility_bus_switch.h"
#include "platform/linux/atspi_bus.h"
#include "test-support/private_session_bus.h"
#include "test-support/scoped_environment.h"
#include "test-support/silent_dbus_peers.h"
#include "test-support/test_directory.h"

namespace mervanto::linuxdesk {
namespace {

// Far below the library's own timeouts, far above the operations' bounds (two
// seconds), so that a loaded machine does not fail it.
constexpr double kEndsWithinSeconds = 8;

double secondsTaken(const std::function<void()>& operation) {
  auto start = std::chrono::steady_clock::now();
  operation();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The operations that talk to the session bus or the accessibility bus, each with
// what it must answer when nobody answers it.
void expectEveryOperationGivesUp() {
  struct Case {
    const char* operation;
    std::function<bool()> givesUp;
  };
  const Case cases[] = {
      {"connecting to the accessibility bus",
       [] {
         std::string error;
         bool none = AtspiBus::connect(&error) == nullptr;
         EXPECT_FALSE(error.empty());
         return none;
       }},
      {"reading the session's setting",
       [] { return SessionAccessibilityStatus().isEnabled() == std::nullopt; }},
      {"writing the session's setting",
       [] { return !SessionAccessibilityStatus().setEnabled(true); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operation);
    bool gaveUp = false;
    double taken = secondsTaken([&] { gaveUp = c.givesUp(); });
    EXPECT_TRUE(gaveUp);
    EXPECT_LT(taken, kEndsWithinSeconds);
  }
}

TEST(SilentDBusPeerTest, ASessionBusThatNeverAnswersIsGivenUp) {
  TestDirectory directory;
  SilentSocket socket(directory.file("bus"));
  ASSERT_TRUE(socket.listening());
  ScopedEnvironment session("DBUS_SESSION_BUS_ADDRESS", socket.address().c_str());
  ScopedEnvironment direct("AT_SPI_BUS_ADDRESS", nullptr);
  expectEveryOperationGivesUp();
  EXPECT_EQ(openSessionBus(DBusDeadline(0.2), 0.2), nullptr);
}

TEST(SilentDBusPeerTest, AnAccessibilityLauncherThatNeverAnswersIsGivenUp) {
  TestDirectory directory;
  PrivateSessionBus bus(directory.file("session"), directory.file("bus"));
  std::string error;
  ASSERT_TRUE(bus.start({}, 10, &error)) << error;
  SilentNameOwner launcher(bus.address(), "org.a11y.Bus");
  ASSERT_TRUE(launcher.owns());
  ScopedEnvironment session("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str());
  ScopedEnvironment direct("AT_SPI_BUS_ADDRESS", nullptr);
  // The session bus itself answers.
  EXPECT_NE(openSessionBus(DBusDeadline(5), 5), nullptr);
  expectEveryOperationGivesUp();
}

TEST(SilentDBusPeerTest, AnAccessibilityBusThatNeverAnswersIsGivenUp) {
  TestDirectory directory;
  SilentSocket socket(directory.file("a11y"));
  ASSERT_TRUE(socket.listening());
  ScopedEnvironment direct("AT_SPI_BUS_ADDRESS", socket.address().c_str());
  std::string error;
  std::unique_ptr<AtspiBus> bus;
  double taken = secondsTaken([&] { bus = AtspiBus::connect(&error); });
  EXPECT_EQ(bus, nullptr);
  EXPECT_NE(error.find("does not answer"), std::string::npos) << error;
  EXPECT_LT(taken, kEndsWithinSeconds);
}

TEST(DBusDeadlineTest, APassedDeadlineFailsACallAtOnce) {
  DBusDeadline passed(0);
  EXPECT_EQ(passed.remainingMicroseconds(), 0u);
  EXPECT_EQ(callBy(nullptr, nullptr, passed, nullptr, nullptr), -ETIMEDOUT);
  EXPECT_GT(DBusDeadline(10).remainingMicroseconds(), 9'000'000u);
}

}  // namespace
}  // namespace mervanto::linuxdesk
