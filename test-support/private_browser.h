// A browser of a test's own on a private X desktop: the desktop's accessibility bus
// (at-spi-bus-launcher; the registry starts by activation on that bus) and Chromium
// with accessibility on from its start, in a private profile. Every process is
// stopped by its pid, the browser's and the bus's helpers included.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "test-support/private_x_desktop.h"

namespace mervanto {

// How PrivateBrowser::startBrowser starts the browser; the defaults start it with
// accessibility on from the start.
struct BrowserOptions {
  // Accessibility on from the start (ACCESSIBILITY_ENABLED=1 and
  // --force-renderer-accessibility); off, the browser never joins the accessibility
  // bus, as one started before desktop accessibility was turned on.
  bool accessibility = true;
  // Further command-line arguments (--host-resolver-rules=…), before the URL.
  std::vector<std::string> arguments;
  // The window manager's title bar and borders instead of the browser's own (a
  // setting of the profile): the browser then knows its windows without them.
  bool systemTitleBar = false;
  // The X display it shows its windows on; empty: the desktop's. On the desktop's
  // buses either way.
  std::string display;
  // Its profile directory, under the desktop's root: a second browser beside the
  // first needs one of its own (with the same one it hands its URL to the first).
  std::string profile = "browser-profile";
};

class PrivateBrowser {
 public:
  // Whether Chromium is installed.
  static bool installed();

  // Uses `desktop`, which must have started and outlive this object.
  explicit PrivateBrowser(PrivateXDesktop& desktop);
  // Stops whatever still runs.
  ~PrivateBrowser();
  PrivateBrowser(const PrivateBrowser&) = delete;
  PrivateBrowser& operator=(const PrivateBrowser&) = delete;

  // Starts the accessibility bus and waits at most `seconds` for its address. False,
  // with *error saying why, on failure.
  bool startAccessibilityBus(double seconds, std::string* error);
  // Starts Chromium showing `url` in one window of 1000 × 700 at the top left, by
  // default with the web content's accessibility tree built from the start. Without
  // startAccessibilityBus it joins the bus another browser of the desktop started.
  bool startBrowser(const std::string& url, std::string* error, const BrowserOptions& options = {});
  // Has the running browser open `url` in a new window (which Chromium places exactly
  // over the last one) and waits at most `seconds` for it to take the request.
  bool openWindow(const std::string& url, double seconds, std::string* error);
  // Stops the browser, then the accessibility bus, each with every process they
  // started: SIGTERM, then SIGKILL after a few seconds.
  void stop();

  // "unix:path=…", once the bus has started.
  const std::string& accessibilityBusAddress() const { return address_; }
  // The browser's main process: the one on the accessibility bus.
  pid_t browserPid() const { return browser_; }
  // The browser's main process and every process it started (renderers, helpers).
  std::vector<pid_t> browserProcesses() const;
  // The environment of a program run on this desktop's Linux platform, on this
  // accessibility bus, with a temporary directory of its own (made here, mode 0700)
  // as TMPDIR for the monitor's records.
  std::map<std::string, std::string> programEnvironment() const;

 private:
  // The command line of the browser, without options or URL.
  std::vector<std::string> browserCommand() const;

  PrivateXDesktop& desktop_;
  std::string profile_ = "browser-profile";
  std::string address_;
  pid_t launcher_ = -1;
  pid_t browser_ = -1;
};

}  // namespace mervanto
