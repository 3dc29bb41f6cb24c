// The Chromium-family browsers of the Linux desktop: where each installs its main
// program, its desktop-entry id, and the application id the readers know it by.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/processes.h"

namespace mervanto::linuxdesk {

struct ChromiumBrowser {
  // The browser's main program, as /proc/<pid>/exe names it.
  std::string_view executable;
  // Its desktop entry, as the desktop names the application.
  std::string_view desktopEntry;
  // The application id the meeting readers recognise the browser by.
  std::string_view bundleIdentifier;
};

// The browser whose main program is `executable`; null for any other program.
const ChromiumBrowser* chromiumBrowserAt(std::string_view executable);

// The browser process `pid` runs, its helpers included; null for any other process.
// A browser updated while it runs still runs its old, deleted program.
const ChromiumBrowser* chromiumBrowserOfProcess(Processes& processes, int32_t pid);

}  // namespace mervanto::linuxdesk
