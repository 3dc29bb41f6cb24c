// The camera service's standard input: line framing, then each line as a command.
#include <cstddef>
#include <cstdint>

#include "camera-helper/helper_commands.h"
#include "fuzz/fuzz_input.h"
#include "platform/runtime/pending_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  mervanto::PendingInput pending;
  for (auto read : mervanto::fuzz::pipeReads(data, size)) {
    for (const auto& line : pending.append(read))
      mervanto::parseHelperCommand(line);
  }
  return 0;
}
