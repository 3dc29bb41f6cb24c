// The Voicewatch process.
#include "mic-monitor/voicewatch.h"

#include <unistd.h>

#include "platform/files.h"
#include "platform/runtime/dispatch_queue.h"
#include "platform/runtime/input_reader.h"
#include "platform/runtime/repeating_timer.h"

namespace mervanto {

namespace {

void reportActivity(const MicServices& services, int output) {
  auto active = activeInputProcesses(services);
  if (!active) return;
  auto line = encodeActivity(*active);
  if (!line) return;
  writeAll(output, *line + "\n");
}

}  // namespace

void runVoicewatch(const MicServices& services, int input, int output) {
  MainQueue main;
  // Input is read only to notice its end. The exit goes through the main queue so
  // that it never cuts a report line in half.
  InputReader reader(input, [&main](std::string_view chunk) {
    if (chunk.empty()) main.async([] { ::_exit(0); });
  });
  reportActivity(services, output);
  RepeatingTimer timer(main, kMicReportInterval,
                       [&services, output] { reportActivity(services, output); });
  main.run();
  ::_exit(0);
}

}  // namespace mervanto
