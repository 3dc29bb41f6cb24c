// Values of property-list kinds, as the shared defaults store them: string,
// integer, real, bool, array and dictionary, with integer and real kept apart.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace mervanto {

class PlistValue;
using PlistArray = std::vector<PlistValue>;
using PlistDictionary = std::map<std::string, PlistValue>;

class PlistValue {
 public:
  using Storage = std::variant<std::string, int64_t, double, bool, PlistArray, PlistDictionary>;

  PlistValue(std::string value) : storage_(std::move(value)) {}
  PlistValue(const char* value) : storage_(std::string(value)) {}
  PlistValue(int64_t value) : storage_(value) {}
  PlistValue(int value) : storage_(int64_t{value}) {}
  PlistValue(double value) : storage_(value) {}
  PlistValue(bool value) : storage_(value) {}
  PlistValue(PlistArray value) : storage_(std::move(value)) {}
  PlistValue(PlistDictionary value) : storage_(std::move(value)) {}

  // Each accessor answers the value when it is of that kind, null otherwise: an
  // integer is not a real and a real is not an integer.
  const std::string* string() const { return std::get_if<std::string>(&storage_); }
  const int64_t* integer() const { return std::get_if<int64_t>(&storage_); }
  const double* real() const { return std::get_if<double>(&storage_); }
  const bool* boolean() const { return std::get_if<bool>(&storage_); }
  const PlistArray* array() const { return std::get_if<PlistArray>(&storage_); }
  const PlistDictionary* dictionary() const { return std::get_if<PlistDictionary>(&storage_); }

  const Storage& storage() const { return storage_; }
  bool operator==(const PlistValue&) const = default;

 private:
  Storage storage_;
};

}  // namespace mervanto
