// Code signing: the code of a running process, its code on disk, its signing
// information, and checking it against a compiled requirement.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/plist_value.h"

namespace mervanto {

using OSStatus = int32_t;

inline constexpr OSStatus kSecSuccess = 0;
// The code is valid but does not satisfy the requirement.
inline constexpr OSStatus kSecCSReqFailed = -67050;
// The code's signature is broken (the code or its resources changed after signing).
inline constexpr OSStatus kSecCSSignatureFailed = -67061;
// The requirement text could not be compiled.
inline constexpr OSStatus kSecCSReqInvalid = -67052;
// The code carries no signature.
inline constexpr OSStatus kSecCSUnsigned = -67062;
// No code could be found for the given attributes (e.g. no such process).
inline constexpr OSStatus kSecCSNoSuchCode = -67065;

// Code signing's own statuses, errSecCSUnimplemented (-67072) to
// errSecCSRemoteSignerFailed (-66990). Any other status of a code-signing call comes
// from elsewhere in the system (out of memory, an I/O error, a denied service, ...).
inline constexpr OSStatus kSecCSFirstStatus = -67072;
inline constexpr OSStatus kSecCSLastStatus = -66990;
constexpr bool isCodeSigningStatus(OSStatus status) {
  return status >= kSecCSFirstStatus && status <= kSecCSLastStatus;
}

// The key of the signing information dictionary that holds the signing identifier.
inline constexpr char kSecCodeInfoIdentifier[] = "identifier";

// Opaque handles, meaningful only to the CodeSigning that made them.
class Code {
 public:
  virtual ~Code() = default;
};
class StaticCode {
 public:
  virtual ~StaticCode() = default;
};
class Requirement {
 public:
  virtual ~Requirement() = default;
};
using CodeRef = std::shared_ptr<const Code>;
using StaticCodeRef = std::shared_ptr<const StaticCode>;
using RequirementRef = std::shared_ptr<const Requirement>;

// A status and, when the status is kSecSuccess, a value (which may still be empty).
template <typename T>
struct SigningResult {
  OSStatus status = kSecSuccess;
  T value{};
};

class CodeSigning {
 public:
  virtual ~CodeSigning() = default;

  // The code of the running process `pid`; fails for a process that cannot be inspected.
  virtual SigningResult<CodeRef> copyGuestWithPid(int32_t pid) = 0;

  // The code on disk that `code` runs.
  virtual SigningResult<StaticCodeRef> copyStaticCode(const CodeRef& code) = 0;

  // The signing information of `code`: a dictionary which, for signed code, holds
  // its identifier under kSecCodeInfoIdentifier.
  virtual SigningResult<PlistDictionary> copySigningInformation(const StaticCodeRef& code) = 0;

  // Compiles a requirement text; fails with kSecCSReqInvalid on a text it cannot parse.
  virtual SigningResult<RequirementRef> createRequirement(std::string_view text) = 0;

  // kSecSuccess when `code` is validly signed and satisfies `requirement`,
  // kSecCSReqFailed when it is validly signed but does not, another status otherwise
  // (kSecCSUnsigned for unsigned code).
  virtual OSStatus checkValidity(const CodeRef& code, const RequirementRef& requirement) = 0;
};

}  // namespace mervanto
