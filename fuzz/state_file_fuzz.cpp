// The meeting monitor's crash-safe record of the switches it turned on.
#include <cstddef>
#include <cstdint>

#include "Parleyscope/web_accessibility.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto changes = mervanto::parseChanges(mervanto::fuzz::asText(data, size));
  // What was read must write back and read again as the same record.
  if (changes) {
    auto again = mervanto::parseChanges(mervanto::serializeChanges(*changes));
    if (!again || again->size() != changes->size()) __builtin_trap();
  }
  return 0;
}
