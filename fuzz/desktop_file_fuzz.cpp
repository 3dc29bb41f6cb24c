// The simulated desktop's description and permissions files.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_input.h"
#include "platform/simdesk/desktop_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto text = mervanto::fuzz::asText(data, size);
  std::string error;
  if (auto desktop = mervanto::simdesk::parseDesktop(text, &error)) {
    // A description that loads must save as one that loads again.
    if (!mervanto::simdesk::parseDesktop(mervanto::simdesk::serializeDesktop(*desktop), &error)) {
      __builtin_trap();
    }
  }
  if (auto permissions = mervanto::simdesk::parsePermissions(text, &error)) {
    auto again = mervanto::simdesk::serializePermissions(*permissions);
    if (!mervanto::simdesk::parsePermissions(again, &error)) __builtin_trap();
  }
  return 0;
}
