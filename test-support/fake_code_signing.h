// In-memory code signing for unit tests: per-pid guest status, identifier and check status.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/code_signing.h"

namespace mervanto {

// Answers code-signing queries from a table of processes keyed by pid, which the test fills
// through set(). A pid is turned into a code object and that into a static code; both carry just
// the pid, so later queries look the process up again and see what the table holds at that moment.
// One mutex guards the table, the requirement status and the recorded requirement texts.
class FakeCodeSigning : public CodeSigning {
 public:
  struct Process {
    // With these defaults a process is found, has no identifier and fails its validity check, so a
    // process meant to pass needs checkStatus set to kSecSuccess.
    OSStatus guestStatus = kSecSuccess;
    std::optional<std::string> identifier;
    OSStatus checkStatus = kSecCSUnsigned;
  };

  void set(int32_t pid, Process process) {
    std::lock_guard lock(mutex_);
    processes_[pid] = std::move(process);
  }
  void setRequirementStatus(OSStatus status) {
    std::lock_guard lock(mutex_);
    requirementStatus_ = status;
  }
  std::vector<std::string> requirementTexts() const {
    std::lock_guard lock(mutex_);
    return requirementTexts_;
  }

  SigningResult<CodeRef> copyGuestWithPid(int32_t pid) override {
    std::lock_guard lock(mutex_);
    auto it = processes_.find(pid);
    if (it == processes_.end()) return {kSecCSNoSuchCode, nullptr};
    if (it->second.guestStatus != kSecSuccess) return {it->second.guestStatus, nullptr};
    return {kSecSuccess, std::make_shared<FakeCode>(pid)};
  }
  SigningResult<StaticCodeRef> copyStaticCode(const CodeRef& code) override {
    const auto* fake = dynamic_cast<const FakeCode*>(code.get());
    if (!fake) return {kSecCSNoSuchCode, nullptr};
    return {kSecSuccess, std::make_shared<FakeStaticCode>(fake->pid)};
  }
  SigningResult<PlistDictionary> copySigningInformation(const StaticCodeRef& code) override {
    const auto* fake = dynamic_cast<const FakeStaticCode*>(code.get());
    if (!fake) return {kSecCSNoSuchCode, {}};
    std::lock_guard lock(mutex_);
    auto it = processes_.find(fake->pid);
    // A missing identifier still answers success, with an empty dictionary, so the status alone
    // does not tell whether the key is there.
    if (it == processes_.end() || !it->second.identifier) return {kSecSuccess, {}};
    return {kSecSuccess, {{kSecCodeInfoIdentifier, *it->second.identifier}}};
  }
  SigningResult<RequirementRef> createRequirement(std::string_view text) override {
    std::lock_guard lock(mutex_);
    // Recorded before the status is tested, so texts whose creation fails are listed too.
    requirementTexts_.emplace_back(text);
    if (requirementStatus_ != kSecSuccess) return {requirementStatus_, nullptr};
    return {kSecSuccess, std::make_shared<Requirement>()};
  }
  OSStatus checkValidity(const CodeRef& code, const RequirementRef&) override {
    const auto* fake = dynamic_cast<const FakeCode*>(code.get());
    if (!fake) return kSecCSNoSuchCode;
    std::lock_guard lock(mutex_);
    // The lookup relies on a FakeCode being made only for a pid in the table and on entries never
    // being erased. The requirement plays no part in the answer.
    return processes_.at(fake->pid).checkStatus;
  }

 private:
  struct FakeCode : Code {
    explicit FakeCode(int32_t p) : pid(p) {}
    int32_t pid;
  };
  struct FakeStaticCode : StaticCode {
    explicit FakeStaticCode(int32_t p) : pid(p) {}
    int32_t pid;
  };

  mutable std::mutex mutex_;
  std::map<int32_t, Process> processes_;
  OSStatus requirementStatus_ = kSecSuccess;
  std::vector<std::string> requirementTexts_;
};

}  // namespace mervanto
