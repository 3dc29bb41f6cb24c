// Shared defaults on the simulated desktop: one JSON file per suite in the desktop's
// defaults/ directory, rewritten under an advisory lock.
#pragma once

#include <memory>
#include <string>

#include "platform/shared_defaults.h"

namespace mervanto::simdesk {

inline constexpr char kDefaultsDirectory[] = "defaults";

// Suite S lives in defaults/S.json (a JSON object: key -> value in the form of
// plist_json.h, written without indentation) with the lock file defaults/S.lock.
// A missing file reads as an empty suite. A file that is there but cannot be used
// (unreadable, over kSettingsFileLimit, not a JSON object, nested deeper than
// kMaxJsonDepth) answers no value for any key and is never written over: every
// set and remove then fails. A key whose value is no property-list value (or one
// nested deeper than kMaxPlistDepth) reads as absent.
class SimSharedDefaultsSuites : public SharedDefaultsSuites {
 public:
  explicit SimSharedDefaultsSuites(std::string desktopDirectory);

  // Null when the name cannot be a file name (empty, starting with ".", holding "/"
  // or a NUL, longer than 200 bytes) or the defaults directory cannot be made.
  std::unique_ptr<SharedDefaults> open(const std::string& suiteName) override;

 private:
  std::string desktopDirectory_;
};

}  // namespace mervanto::simdesk
