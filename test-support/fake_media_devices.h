// An in-memory camera system for unit tests: properties set per object, reads that
// fail at the size or the data step, and a count of the device-list reads.
#pragma once

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/media_devices.h"

namespace mervanto {

class FakeMediaDevices : public MediaDevices {
 public:
  using Value = std::variant<std::string, uint32_t, std::vector<CMIOObjectID>>;

  void setDevices(std::vector<CMIOObjectID> ids) {
    set(kCMIOObjectSystemObject, kCMIOHardwarePropertyDevices, std::move(ids));
  }
  void set(CMIOObjectID object, uint32_t selector, Value value) {
    properties_[{object, selector}] = std::move(value);
  }
  void remove(CMIOObjectID object, uint32_t selector) { properties_.erase({object, selector}); }
  // Reads of the size, or of the data, of the property fail with `status`.
  void failSize(CMIOObjectID object, uint32_t selector, OSStatus status) {
    sizeFailures_[{object, selector}] = status;
  }
  void failData(CMIOObjectID object, uint32_t selector, OSStatus status) {
    dataFailures_[{object, selector}] = status;
  }
  int deviceListReads() const { return deviceListReads_; }

  OSStatus getPropertyDataSize(CMIOObjectID object, const CMIOObjectPropertyAddress& address,
                               uint32_t* size) override {
    if (object == kCMIOObjectSystemObject) ++deviceListReads_;
    const Value* value = nullptr;
    if (OSStatus status = find(object, address, sizeFailures_, &value)) return status;
    if (auto* ids = std::get_if<std::vector<CMIOObjectID>>(value)) {
      *size = static_cast<uint32_t>(ids->size() * sizeof(CMIOObjectID));
    } else if (std::holds_alternative<std::string>(*value)) {
      *size = sizeof(void*);
    } else {
      *size = sizeof(uint32_t);
    }
    return kCMIOHardwareNoError;
  }
  OSStatus getObjectListData(CMIOObjectID object, const CMIOObjectPropertyAddress& address,
                             std::vector<CMIOObjectID>* ids) override {
    const Value* value = nullptr;
    if (OSStatus status = find(object, address, dataFailures_, &value)) return status;
    auto* list = std::get_if<std::vector<CMIOObjectID>>(value);
    if (!list) return kCMIOHardwareUnknownPropertyError;
    ids->resize(std::min(ids->size(), list->size()));
    std::copy(list->begin(), list->begin() + static_cast<long>(ids->size()), ids->begin());
    return kCMIOHardwareNoError;
  }
  OSStatus getUInt32Data(CMIOObjectID object, const CMIOObjectPropertyAddress& address,
                         uint32_t* result) override {
    const Value* value = nullptr;
    if (OSStatus status = find(object, address, dataFailures_, &value)) return status;
    auto* number = std::get_if<uint32_t>(value);
    if (!number) return kCMIOHardwareUnknownPropertyError;
    *result = *number;
    return kCMIOHardwareNoError;
  }
  OSStatus getStringData(CMIOObjectID object, const CMIOObjectPropertyAddress& address,
                         std::string* result) override {
    const Value* value = nullptr;
    if (OSStatus status = find(object, address, dataFailures_, &value)) return status;
    auto* text = std::get_if<std::string>(value);
    if (!text) return kCMIOHardwareUnknownPropertyError;
    *result = *text;
    return kCMIOHardwareNoError;
  }

 private:
  using Key = std::pair<CMIOObjectID, uint32_t>;

  OSStatus find(CMIOObjectID object, const CMIOObjectPropertyAddress& address,
                const std::map<Key, OSStatus>& failures, const Value** value) const {
    if (address.mScope != kCMIOObjectPropertyScopeGlobal ||
        address.mElement != kCMIOObjectPropertyElementMain) {
      return kCMIOHardwareUnknownPropertyError;
    }
    Key key{object, address.mSelector};
    if (auto failure = failures.find(key); failure != failures.end()) return failure->second;
    auto it = properties_.find(key);
    if (it == properties_.end()) return kCMIOHardwareUnknownPropertyError;
    *value = &it->second;
    return kCMIOHardwareNoError;
  }

  std::map<Key, Value> properties_;
  std::map<Key, OSStatus> sizeFailures_;
  std::map<Key, OSStatus> dataFailures_;
  int deviceListReads_ = 0;
};

}  // namespace mervanto
