// A test fixture with a private X desktop and its accessibility bus, ready for a
// browser of the test's own; skipped where Chromium is not installed, failed for that
// on CI. The browser and the desktop are stopped after each test.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "test-support/private_browser.h"

namespace mervanto {

class BrowserDesktopTest : public testing::Test {
 protected:
  static constexpr double kDesktopStartWait = 30;

  // With openbox as window manager when `windowManager`.
  explicit BrowserDesktopTest(bool windowManager) : windowManager_(windowManager) {}

  // A fixture's own SetUp calls this first and goes on only when ready().
  void SetUp() override {
    if (!PrivateBrowser::installed()) {
      // CI installs Chromium (scripts/install-deps): a missing browser there is a fault.
      if (std::getenv("CI")) FAIL() << "chromium is not installed";
      GTEST_SKIP() << "chromium is not installed (scripts/install-deps installs it)";
    }
    std::string error;
    ASSERT_TRUE(desktop_.start(windowManager_, kDesktopStartWait, &error)) << error;
    browser_.emplace(desktop_);
    ASSERT_TRUE(browser_->startAccessibilityBus(kDesktopStartWait, &error)) << error;
  }

  void TearDown() override {
    if (browser_) browser_->stop();
    desktop_.stop();
  }

  bool ready() const { return !IsSkipped() && !HasFatalFailure(); }

  PrivateXDesktop desktop_;
  std::optional<PrivateBrowser> browser_;

 private:
  const bool windowManager_;
};

}  // namespace mervanto
