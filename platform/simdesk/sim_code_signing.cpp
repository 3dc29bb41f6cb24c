// The simulated desktop's code signing, backed by the signing registry file.
#include "platform/simdesk/sim_code_signing.h"

#include <nlohmann/json.hpp>

#include "platform/files.h"
#include "platform/json_depth.h"

namespace mervanto::simdesk {

namespace {

using Json = nlohmann::json;

// The handles carry the executable path the kernel reported for the process.
struct SimCode : Code {
  // A handle fixes the path at the time of the lookup. Later calls judge that path and do not ask
  // for the process again.
  explicit SimCode(std::string p) : path(std::move(p)) {}
  std::string path;
};
// A type apart from SimCode although it holds the same thing, so that the dynamic_cast in
// copySigningInformation() accepts only what copyStaticCode() made.
struct SimStaticCode : StaticCode {
  explicit SimStaticCode(std::string p) : path(std::move(p)) {}
  std::string path;
};
struct SimRequirement : Requirement {
  explicit SimRequirement(CodeRequirement r) : requirement(std::move(r)) {}
  CodeRequirement requirement;
};

// Takes whole numbers that fit an OSStatus and gives nothing for the rest: 1.5, "5" and 2147483648
// are all refused. Reading into 64 bits first lets the range be checked before the narrowing cast.
std::optional<OSStatus> statusValue(const Json& value) {
  if (!value.is_number_integer()) return std::nullopt;
  auto number = value.get<int64_t>();
  if (number < INT32_MIN || number > INT32_MAX) return std::nullopt;
  return static_cast<OSStatus>(number);
}

// Only the identifier is required. An optional entry that is present but of the wrong kind refuses
// the executable, and with it the whole registry, instead of being skipped.
std::optional<SignedExecutable> parseExecutable(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  SignedExecutable executable;
  auto identifier = value.find("identifier");
  if (identifier == value.end() || !identifier->is_string()) return std::nullopt;
  executable.identity.identifier = identifier->get<std::string>();
  if (auto team = value.find("teamIdentifier"); team != value.end()) {
    if (!team->is_string()) return std::nullopt;
    executable.identity.teamIdentifier = team->get<std::string>();
  }
  if (auto anchor = value.find("anchor"); anchor != value.end()) {
    // The words are compared exactly, and an unknown one is refused. Without an "anchor" the
    // identity keeps its default.
    if (*anchor == "apple-generic") {
      executable.identity.anchor = SigningAnchor::appleGeneric;
    } else if (*anchor == "adhoc") {
      executable.identity.anchor = SigningAnchor::none;
    } else {
      return std::nullopt;
    }
  }
  if (auto status = value.find("checkStatus"); status != value.end()) {
    executable.checkStatus = statusValue(*status);
    // The key is there, so an empty result means a bad value and not a missing one.
    if (!executable.checkStatus) return std::nullopt;
  }
  return executable;
}

}  // namespace

// All or nothing: one bad entry anywhere gives no registry at all. The sections themselves are
// optional, so "{}" is a valid, empty registry, and top-level keys not looked up here are ignored.
std::optional<SigningRegistry> parseSigningRegistry(const std::string& text) {
  Json root = parseJsonWithin<Json>(text);
  if (root.is_discarded() || !root.is_object()) return std::nullopt;
  SigningRegistry registry;
  if (auto executables = root.find("executables"); executables != root.end()) {
    if (!executables->is_object()) return std::nullopt;
    for (const auto& [path, value] : executables->items()) {
      auto executable = parseExecutable(value);
      if (!executable) return std::nullopt;
      registry.executables[path] = std::move(*executable);
    }
  }
  if (auto failures = root.find("guestFailures"); failures != root.end()) {
    if (!failures->is_object()) return std::nullopt;
    if (auto pids = failures->find("pids"); pids != failures->end()) {
      if (!pids->is_object()) return std::nullopt;
      for (const auto& [key, value] : pids->items()) {
        auto status = statusValue(value);
        int32_t pid = 0;
        try {
          size_t used = 0;
          pid = std::stoi(key, &used);
          // std::stoi stops at the first character that is no digit: "12x" gives 12 with `used` at
          // 2, which differs from the length 3 and is refused. A key without a number, or one too
          // large for an int, throws and ends in the handler below.
          if (used != key.size()) return std::nullopt;
        } catch (const std::exception&) {
          return std::nullopt;
        }
        if (!status) return std::nullopt;
        registry.guestFailuresByPid[pid] = *status;
      }
    }
    if (auto paths = failures->find("paths"); paths != failures->end()) {
      if (!paths->is_object()) return std::nullopt;
      for (const auto& [path, value] : paths->items()) {
        auto status = statusValue(value);
        if (!status) return std::nullopt;
        registry.guestFailuresByPath[path] = *status;
      }
    }
  }
  if (auto status = root.find("checkStatus"); status != root.end()) {
    registry.checkStatus = statusValue(*status);
    if (!registry.checkStatus) return std::nullopt;
  }
  return registry;
}

// Writes what parseSigningRegistry() reads back. The sections are written even when empty, but an
// optional value only when it is set, because the parser would refuse a null in its place.
std::string serializeSigningRegistry(const SigningRegistry& registry) {
  Json root = Json::object();
  Json executables = Json::object();
  for (const auto& [path, executable] : registry.executables) {
    Json entry = {
        {"identifier", executable.identity.identifier},
        {"anchor",
         executable.identity.anchor == SigningAnchor::appleGeneric ? "apple-generic" : "adhoc"}};
    if (executable.identity.teamIdentifier) {
      entry["teamIdentifier"] = *executable.identity.teamIdentifier;
    }
    if (executable.checkStatus) entry["checkStatus"] = *executable.checkStatus;
    executables[path] = std::move(entry);
  }
  root["executables"] = std::move(executables);
  Json pids = Json::object();
  // JSON keys are text, so pid 42 is written as "42" and turned back into a number by the parser.
  for (const auto& [pid, status] : registry.guestFailuresByPid)
    pids[std::to_string(pid)] = status;
  Json paths = Json::object();
  for (const auto& [path, status] : registry.guestFailuresByPath)
    paths[path] = status;
  // The JSON library turns a braced list of pairs that begin with a string into an object, not an
  // array.
  root["guestFailures"] = {{"pids", std::move(pids)}, {"paths", std::move(paths)}};
  if (registry.checkStatus) root["checkStatus"] = *registry.checkStatus;
  return root.dump(2) + "\n";
}

std::optional<SigningRegistry> loadSigningRegistry(const std::string& directory,
                                                   std::string* error) {
  ReadFailure failure = ReadFailure::kNone;
  auto text = readRegularFile(joinPath(directory, kSigningFile), kSettingsFileLimit, &failure);
  if (!text) {
    // A file that cannot be read counts as an empty registry, as a missing one does. Only a file
    // over the size limit is an error here.
    if (failure != ReadFailure::kTooLarge) return SigningRegistry{};
    if (error) *error = "larger than " + std::to_string(kSettingsFileLimit) + " bytes";
    return std::nullopt;
  }
  auto registry = parseSigningRegistry(*text);
  if (!registry && error) *error = "not a signing registry";
  return registry;
}

bool saveSigningRegistry(const std::string& directory, const SigningRegistry& registry) {
  return writeFileAtomically(joinPath(directory, kSigningFile), serializeSigningRegistry(registry));
}

// Both kinds of load failure end as an empty registry, so with a broken file checkValidity()
// answers kSecCSUnsigned for any code it is given.
SigningRegistry SimCodeSigning::registry() const {
  return loadSigningRegistry(directory_, nullptr).value_or(SigningRegistry{});
}

// One copy of the registry serves the whole call. A failure listed for the pid comes before the
// process is looked up, so it applies even when no such process exists; one listed by path can
// apply only once the path is known.
SigningResult<CodeRef> SimCodeSigning::copyGuestWithPid(int32_t pid) {
  SigningRegistry signing = registry();
  if (auto failure = signing.guestFailuresByPid.find(pid);
      failure != signing.guestFailuresByPid.end()) {
    return {failure->second, nullptr};
  }
  auto path = processes_.executablePath(pid);
  if (!path) return {kSecCSNoSuchCode, nullptr};
  if (auto failure = signing.guestFailuresByPath.find(*path);
      failure != signing.guestFailuresByPath.end()) {
    return {failure->second, nullptr};
  }
  return {kSecSuccess, std::make_shared<SimCode>(*path)};
}

SigningResult<StaticCodeRef> SimCodeSigning::copyStaticCode(const CodeRef& code) {
  // The cast gives null both for an empty handle and for one of another kind, so either is
  // answered as no such code.
  const auto* sim = dynamic_cast<const SimCode*>(code.get());
  if (!sim) return {kSecCSNoSuchCode, nullptr};
  return {kSecSuccess, std::make_shared<SimStaticCode>(sim->path)};
}

// Reports what the registry says without judging it: neither `checkStatus` is consulted. Success
// therefore does not mean signed, and a caller has to look for the identifier in the result.
SigningResult<PlistDictionary> SimCodeSigning::copySigningInformation(const StaticCodeRef& code) {
  const auto* sim = dynamic_cast<const SimStaticCode*>(code.get());
  if (!sim) return {kSecCSNoSuchCode, {}};
  SigningRegistry signing = registry();
  auto entry = signing.executables.find(sim->path);
  // Unsigned code has signing information too, only without an identifier.
  if (entry == signing.executables.end()) return {kSecSuccess, {}};
  PlistDictionary information{{kSecCodeInfoIdentifier, entry->second.identity.identifier}};
  if (entry->second.identity.teamIdentifier) {
    information.emplace("teamid", *entry->second.identity.teamIdentifier);
  }
  return {kSecSuccess, std::move(information)};
}

// The text is parsed once, here, so a malformed requirement is reported now and not by the later
// validity check.
SigningResult<RequirementRef> SimCodeSigning::createRequirement(std::string_view text) {
  auto requirement = CodeRequirement::parse(text);
  if (!requirement) return {kSecCSReqInvalid, nullptr};
  return {kSecSuccess, std::make_shared<SimRequirement>(std::move(*requirement))};
}

// The first answer found wins: a bad handle, then the registry's own status, a missing entry, the
// executable's status, and last the requirement. With -2147 set for the registry and -67030 for
// the executable the answer is -2147.
OSStatus SimCodeSigning::checkValidity(const CodeRef& code, const RequirementRef& requirement) {
  const auto* simCode = dynamic_cast<const SimCode*>(code.get());
  const auto* simRequirement = dynamic_cast<const SimRequirement*>(requirement.get());
  if (!simCode) return kSecCSNoSuchCode;
  if (!simRequirement) return kSecCSReqInvalid;
  SigningRegistry signing = registry();
  // Comes before the lookup, so it is the answer for unsigned executables too.
  if (signing.checkStatus) return *signing.checkStatus;
  auto entry = signing.executables.find(simCode->path);
  if (entry == signing.executables.end()) return kSecCSUnsigned;
  if (entry->second.checkStatus) return *entry->second.checkStatus;
  return simRequirement->requirement.isSatisfiedBy(entry->second.identity) ? kSecSuccess
                                                                           : kSecCSReqFailed;
}

}  // namespace mervanto::simdesk
