// Shared defaults on the simulated desktop: one JSON file per suite in the desktop's
// defaults/ directory, rewritten under an advisory lock.
#pragma once

#include <memory>
#include <string>

#include "platform/shared_defaults.h"

namespace mervanto::simdesk {

inline constexpr char kDefaultsDirectory[] = "defaults";

// Suite S lives in defaults/S.json (a JSON object: key -> value in the form of
// plist_json.h) with the lock file defaults/S.lock. A file that is missing or not
// a JSON object reads as an empty suite; a key whose value is no property-list
// value reads as absent.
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
