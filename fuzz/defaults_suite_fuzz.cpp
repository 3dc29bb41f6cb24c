// A shared-defaults suite file as any process of the user may have written it,
// read and then updated through the simulated desktop's shared defaults.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "fuzz/fuzz_input.h"
#include "platform/files.h"
#include "platform/json_depth.h"
#include "platform/simdesk/plist_json.h"
#include "platform/simdesk/sim_shared_defaults.h"

namespace {

using mervanto::PlistArray;
using mervanto::PlistValue;

struct Desktop {
  std::string directory;
  std::string suiteFile;
  std::unique_ptr<mervanto::SharedDefaults> suite;

  Desktop() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "defaults-fuzz-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    directory = pattern;
    suite = mervanto::simdesk::SimSharedDefaultsSuites(directory).open("group.fuzz");
    if (!suite) std::abort();
    suiteFile = directory + "/defaults/group.fuzz.json";
  }
  ~Desktop() {
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
  }
};

// Each value converts to its JSON form and back to itself.
void checkRoundTrip(const PlistValue& value) {
  auto json = mervanto::simdesk::plistToJson(value);
  if (!json) __builtin_trap();
  auto again = mervanto::simdesk::plistFromJson(*json);
  if (!again || !(*again == value)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Desktop desktop;
  auto text = mervanto::fuzz::asText(data, size);
  if (!mervanto::writeFileAtomically(desktop.suiteFile, text)) std::abort();

  auto parsed = mervanto::parseJsonWithin<nlohmann::json>(text);
  bool usable = !parsed.is_discarded() && parsed.is_object();
  if (usable) {
    // Every key reads as its value's conversion, and that converts back.
    for (const auto& [key, json] : parsed.items()) {
      auto expected = mervanto::simdesk::plistFromJson(json);
      auto read = desktop.suite->object(key);
      if (expected.has_value() != read.has_value()) __builtin_trap();
      if (read) {
        if (!(*read == *expected)) __builtin_trap();
        checkRoundTrip(*read);
      }
    }
  } else if (!parsed.is_discarded()) {
    if (auto value = mervanto::simdesk::plistFromJson(parsed)) checkRoundTrip(*value);
  }

  // A write keeps every other key as it was; a suite that cannot be used is never
  // written over.
  PlistValue written(PlistArray{PlistValue("camera"), PlistValue(int64_t{3}), PlistValue(0.5)});
  bool set = desktop.suite->set("fuzz.written", written);
  if (!usable) {
    auto after = mervanto::readRegularFile(desktop.suiteFile, size + 1);
    if (set || !after || *after != text) __builtin_trap();
    return 0;
  }
  if (!set) __builtin_trap();
  auto read = desktop.suite->object("fuzz.written");
  if (!read || !(*read == written)) __builtin_trap();
  for (const auto& [key, json] : parsed.items()) {
    if (key == "fuzz.written") continue;
    auto expected = mervanto::simdesk::plistFromJson(json);
    auto now = desktop.suite->object(key);
    if (expected.has_value() != now.has_value()) __builtin_trap();
    if (now && !(*now == *expected)) __builtin_trap();
  }
  return 0;
}
