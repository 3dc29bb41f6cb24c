// Values found in accessibility replies: strings, numbers, URLs, lists, element
// references, points, sizes and per-slot errors, with typed accessors that answer
// nothing for a value of another kind.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/geometry.h"

namespace mervanto {

// Result codes of accessibility calls, with the values the system uses.
using AXError = int32_t;
inline constexpr AXError kAXErrorSuccess = 0;
inline constexpr AXError kAXErrorFailure = -25200;
inline constexpr AXError kAXErrorIllegalArgument = -25201;
inline constexpr AXError kAXErrorInvalidUIElement = -25202;
inline constexpr AXError kAXErrorCannotComplete = -25204;
inline constexpr AXError kAXErrorAttributeUnsupported = -25205;
inline constexpr AXError kAXErrorAPIDisabled = -25211;
inline constexpr AXError kAXErrorNoValue = -25212;

class Accessibility;

// A reference to one accessibility element. `service` is the implementation that
// made it; `pid` and `id` mean something only to that implementation.
struct AXElement {
  Accessibility* service = nullptr;
  int32_t pid = 0;
  uint64_t id = 0;
  bool operator==(const AXElement&) const = default;
};

struct AXUrl {
  std::string absoluteString;
  bool operator==(const AXUrl&) const = default;
};

// An attribute that could not be read, in its slot of a multiple-attribute reply.
struct AXSlotError {
  AXError code = kAXErrorNoValue;
  bool operator==(const AXSlotError&) const = default;
};

class AXValue;
using AXList = std::vector<AXValue>;

class AXValue {
 public:
  using Storage = std::variant<std::monostate, bool, double, std::string, AXUrl, AXList, AXElement,
                               Point, Size, AXSlotError>;

  AXValue() = default;
  AXValue(bool b) : storage_(b) {}
  AXValue(double d) : storage_(d) {}
  AXValue(int i) : storage_(static_cast<double>(i)) {}
  AXValue(std::string s) : storage_(std::move(s)) {}
  AXValue(const char* s) : storage_(std::string(s)) {}
  AXValue(AXUrl u) : storage_(std::move(u)) {}
  AXValue(AXList l) : storage_(std::move(l)) {}
  AXValue(AXElement e) : storage_(e) {}
  AXValue(Point p) : storage_(p) {}
  AXValue(Size s) : storage_(s) {}
  AXValue(AXSlotError e) : storage_(e) {}

  bool isNull() const { return std::holds_alternative<std::monostate>(storage_); }
  std::optional<bool> boolean() const { return get<bool>(); }
  std::optional<double> number() const { return get<double>(); }
  const std::string* string() const { return std::get_if<std::string>(&storage_); }
  const AXUrl* url() const { return std::get_if<AXUrl>(&storage_); }
  const AXList* list() const { return std::get_if<AXList>(&storage_); }
  const AXElement* element() const { return std::get_if<AXElement>(&storage_); }
  std::optional<Point> point() const { return get<Point>(); }
  std::optional<Size> size() const { return get<Size>(); }
  std::optional<AXError> slotError() const {
    if (auto e = std::get_if<AXSlotError>(&storage_)) return e->code;
    return std::nullopt;
  }

  // The string, or the empty string for a value of any other kind.
  std::string stringOrEmpty() const { return string() ? *string() : std::string(); }

  // The same, for an owner of a reply that moves its parts out instead of copying.
  std::string* mutableString() { return std::get_if<std::string>(&storage_); }
  AXList* mutableList() { return std::get_if<AXList>(&storage_); }
  AXElement* mutableElement() { return std::get_if<AXElement>(&storage_); }

  const Storage& storage() const { return storage_; }
  bool operator==(const AXValue&) const = default;

 private:
  template <typename T>
  std::optional<T> get() const {
    if (auto v = std::get_if<T>(&storage_)) return *v;
    return std::nullopt;
  }
  Storage storage_;
};

}  // namespace mervanto
