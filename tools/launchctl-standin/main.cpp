// launchctl stand-in: answers "bootout" and "print" as the simulated desktop's
// launchctl.json says, records every call, and hangs when told to.
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "platform/simdesk/desktop_directory.h"
#include "platform/simdesk/launchctl_file.h"

int main(int argc, char** argv) {
  using namespace mervanto::simdesk;
  auto directory = resolveDesktopDirectoryOrReport();
  if (!directory) return 1;
  std::vector<std::string> call(argv + 1, argv + argc);
  std::string error;
  auto settings = loadLaunchctlSettings(*directory, &error);
  if (!settings) {
    std::cerr << "launchctl: " << kLaunchctlFile << ": " << error << "\n";
    return 1;
  }
  auto earlier = appendLaunchctlCall(*directory, call);
  auto status = launchctlAnswer(*settings, call, earlier);
  // A hung tool waits until someone kills it.
  while (!status)
    ::pause();
  return *status;
}
