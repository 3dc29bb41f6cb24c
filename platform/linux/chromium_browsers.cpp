// The table of Chromium-family browsers, as their Linux packages install them.
#include "platform/linux/chromium_browsers.h"

#include <array>
#include <optional>
#include <string>

#include "platform/linux/running_program.h"

namespace mervanto::linuxdesk {
namespace {

// Debian's and the vendors' own packages. (Snap and Flatpak builds run their
// programs from versioned or sandboxed paths and are not recognised.)
constexpr std::array kBrowsers = {
    ChromiumBrowser{"/usr/lib/chromium/chromium", "chromium", "org.chromium.Chromium"},
    ChromiumBrowser{"/opt/google/chrome/chrome", "google-chrome", "com.google.Chrome"},
    ChromiumBrowser{"/opt/google/chrome-beta/chrome", "google-chrome-beta",
                    "com.google.Chrome.beta"},
    ChromiumBrowser{"/opt/google/chrome-unstable/chrome", "google-chrome-unstable",
                    "com.google.Chrome.dev"},
    ChromiumBrowser{"/opt/microsoft/msedge/msedge", "microsoft-edge", "com.microsoft.edgemac"},
    ChromiumBrowser{"/opt/brave.com/brave/brave", "brave-browser", "com.brave.Browser"},
    ChromiumBrowser{"/opt/vivaldi/vivaldi-bin", "vivaldi-stable", "com.vivaldi.Vivaldi"},
};

}  // namespace

const ChromiumBrowser* chromiumBrowserAt(std::string_view executable) {
  for (const ChromiumBrowser& browser : kBrowsers) {
    if (browser.executable == executable) return &browser;
  }
  return nullptr;
}

const ChromiumBrowser* chromiumBrowserOfProcess(Processes& processes, int32_t pid) {
  std::optional<std::string> executable = processes.executablePath(pid);
  if (!executable) return nullptr;
  return chromiumBrowserAt(runningProgramPath(std::move(*executable)));
}

}  // namespace mervanto::linuxdesk
