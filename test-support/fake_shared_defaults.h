// In-memory shared defaults for unit tests, with a switch that makes writes fail.
#pragma once

#include <map>
#include <string>

#include "platform/shared_defaults.h"

namespace mervanto {

class FakeSharedDefaults : public SharedDefaults {
 public:
  std::optional<PlistValue> object(const std::string& key) override {
    auto found = values.find(key);
    if (found == values.end()) return std::nullopt;
    return found->second;
  }
  bool set(const std::string& key, const PlistValue& value) override {
    if (failWrites) return false;
    values.insert_or_assign(key, value);
    return true;
  }
  bool remove(const std::string& key) override {
    if (failWrites) return false;
    values.erase(key);
    return true;
  }

  std::map<std::string, PlistValue> values;
  bool failWrites = false;
};

}  // namespace mervanto
