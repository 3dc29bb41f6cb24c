// Code signing on the simulated desktop: identities come from the desktop's signing
// registry, looked up by the executable path the kernel gives for a process.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "platform/code_signing.h"
#include "platform/processes.h"
#include "platform/simdesk/code_requirement.h"

namespace mervanto::simdesk {

inline constexpr char kSigningFile[] = "signing.json";

// One signed executable of the registry.
struct SignedExecutable {
  SigningIdentity identity;
  // Answered by every validity check of this executable instead of evaluating.
  std::optional<OSStatus> checkStatus;
};

// The contents of signing.json.
struct SigningRegistry {
  std::map<std::string, SignedExecutable> executables;
  // Guest lookups that fail, by pid or by executable path, with their status.
  std::map<int32_t, OSStatus> guestFailuresByPid;
  std::map<std::string, OSStatus> guestFailuresByPath;
  // Answered by every validity check instead of evaluating.
  std::optional<OSStatus> checkStatus;
};

// Nothing when `text` is not a valid registry.
std::optional<SigningRegistry> parseSigningRegistry(const std::string& text);
std::string serializeSigningRegistry(const SigningRegistry& registry);

// The registry of the desktop in `directory`: empty when the file is missing; nothing,
// with `error` set, when it is malformed.
std::optional<SigningRegistry> loadSigningRegistry(const std::string& directory,
                                                   std::string* error);
// Replaces the registry file atomically; false when it cannot be written.
bool saveSigningRegistry(const std::string& directory, const SigningRegistry& registry);

class SimCodeSigning : public CodeSigning {
 public:
  // Reads `<desktopDirectory>/signing.json` at each call, so changes apply at once; a
  // missing or malformed file is an empty registry (nothing signed). Executable
  // paths of processes come from `processes`, i.e. from the kernel.
  SimCodeSigning(std::string desktopDirectory, Processes& processes)
      : directory_(std::move(desktopDirectory)), processes_(processes) {}

  SigningResult<CodeRef> copyGuestWithPid(int32_t pid) override;
  SigningResult<StaticCodeRef> copyStaticCode(const CodeRef& code) override;
  SigningResult<PlistDictionary> copySigningInformation(const StaticCodeRef& code) override;
  SigningResult<RequirementRef> createRequirement(std::string_view text) override;
  OSStatus checkValidity(const CodeRef& code, const RequirementRef& requirement) override;

 private:
  SigningRegistry registry() const;

  std::string directory_;
  Processes& processes_;
};

}  // namespace mervanto::simdesk
