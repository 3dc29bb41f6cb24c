// The simdesk command: makes and changes a simulated desktop and runs scenarios.
#include <iostream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/simdesk/desktop_directory.h"
#include "tools/simdesk/tool_commands.h"

// Turns the process arguments into one tool command: it takes an optional leading --desktop DIR,
// answers a request for help, falls back to the default desktop directory, and makes the result of
// runToolCommand the exit status.
int main(int argc, char** argv) {
  using namespace mervanto;
  std::vector<std::string> words(argv + 1, argv + argc);
  std::optional<std::string> directory;
  if (words.size() >= 2 && words[0] == "--desktop") {
    directory = words[1];
    words.erase(words.begin(), words.begin() + 2);
  }
  if (words.empty() || words[0] == "--help" || words[0] == "help") {
    (words.empty() ? std::cerr : std::cout) << simdesk::toolUsage();
    return words.empty() ? simdesk::kToolUsage : simdesk::kToolOk;
  }
  if (!directory) directory = simdesk::resolveDesktopDirectory();
  if (!directory) {
    std::cerr << "simdesk: the default desktop directory is not safe to use\n";
    return simdesk::kToolFailed;
  }
  SystemClock clock;
  return simdesk::runToolCommand(*directory, words, clock, std::cout, std::cerr);
}
