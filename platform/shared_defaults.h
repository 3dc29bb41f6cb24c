// User defaults shared by the programs of one app group: one suite of keys whose
// values are property-list values, each replaced whole by its writer.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/plist_value.h"

namespace mervanto {

// One opened suite. Every read sees the suite as last written by any process.
class SharedDefaults {
 public:
  virtual ~SharedDefaults() = default;

  // The value under `key`, or nothing when the key is not set (or the suite cannot
  // be read at the moment).
  virtual std::optional<PlistValue> object(const std::string& key) = 0;

  // Replaces the value under `key`. Returns false when the suite could not be
  // written; the stored value is then unchanged.
  virtual bool set(const std::string& key, const PlistValue& value) = 0;

  // Removes `key`. Returns false when the suite could not be written.
  virtual bool remove(const std::string& key) = 0;
};

class SharedDefaultsSuites {
 public:
  virtual ~SharedDefaultsSuites() = default;

  // Opens the suite named `suiteName`; null when it cannot be opened.
  virtual std::unique_ptr<SharedDefaults> open(const std::string& suiteName) = 0;
};

}  // namespace mervanto
