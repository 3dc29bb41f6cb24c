// In-memory shared defaults for unit tests, with switches that make writes or opening fail.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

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

namespace mervanto {

// Suites that all open one in-memory suite, safe to use from several threads; a
// switch makes opening fail.
class FakeSharedDefaultsSuites : public SharedDefaultsSuites {
 public:
  std::unique_ptr<SharedDefaults> open(const std::string& suiteName) override {
    std::lock_guard lock(mutex_);
    opened_.push_back(suiteName);
    if (unavailable) return nullptr;
    return std::make_unique<Handle>(*this);
  }

  std::optional<PlistValue> get(const std::string& key) {
    std::lock_guard lock(mutex_);
    return suite_.object(key);
  }
  void put(const std::string& key, const PlistValue& value) {
    std::lock_guard lock(mutex_);
    suite_.set(key, value);
  }
  void erase(const std::string& key) {
    std::lock_guard lock(mutex_);
    suite_.remove(key);
  }
  // The suite names asked for, in order.
  std::vector<std::string> opened() const {
    std::lock_guard lock(mutex_);
    return opened_;
  }

  // Set before the calls it affects.
  std::atomic<bool> unavailable = false;

 private:
  class Handle : public SharedDefaults {
   public:
    explicit Handle(FakeSharedDefaultsSuites& suites) : suites_(suites) {}
    std::optional<PlistValue> object(const std::string& key) override { return suites_.get(key); }
    bool set(const std::string& key, const PlistValue& value) override {
      suites_.put(key, value);
      return true;
    }
    bool remove(const std::string& key) override {
      suites_.erase(key);
      return true;
    }

   private:
    FakeSharedDefaultsSuites& suites_;
  };

  mutable std::mutex mutex_;
  FakeSharedDefaults suite_;
  std::vector<std::string> opened_;
};

}  // namespace mervanto
