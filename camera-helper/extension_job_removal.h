// Removal of an old extension's launch job with the launchctl tool, so that the old
// extension process really goes away before a replacement.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/child_task.h"
#include "platform/operating_system.h"

namespace mervanto {

struct ExtensionJobRemoval {
  static constexpr char kDefaultLaunchctlURL[] = "/bin/launchctl";
  static constexpr double kDefaultTimeout = 5.0;
  // The wait between two "print" polls.
  static constexpr double kPollInterval = 0.05;

  // "--wait" exists from major version 26 on.
  static bool usesWaitOn(const OperatingSystemVersion& version) {
    return version.majorVersion > 25;
  }

  // `userID` names the user's GUI domain; `usesWait` follows `system`'s version.
  ExtensionJobRemoval(ChildTasks& tasks, uint32_t userID, const OperatingSystem& system,
                      std::string toolURL = kDefaultLaunchctlURL, double seconds = kDefaultTimeout)
      : ExtensionJobRemoval(tasks, userID, std::move(toolURL), seconds,
                            usesWaitOn(system.operatingSystemVersion())) {}
  ExtensionJobRemoval(ChildTasks& tasks, uint32_t userID, std::string toolURL, double seconds,
                      bool waits)
      : launchctlURL(std::move(toolURL)),
        timeout(seconds),
        usesWait(waits),
        tasks_(&tasks),
        userID_(userID) {}

  // Boots out the job of the extension `identifier`: true when it is gone (or was
  // not there), false when the tool failed or the timeout passed.
  bool remove(const std::string& identifier) const;

  // Runs the tool with `arguments` until `deadline`: its exit status, or nothing
  // when it did not start, was ended by a signal, or was still running (then it is
  // killed and reaped in the background).
  std::optional<int32_t> run(const std::vector<std::string>& arguments,
                             std::chrono::steady_clock::time_point deadline) const;

  std::string launchctlURL;
  double timeout;
  bool usesWait;

 private:
  ChildTasks* tasks_;
  uint32_t userID_;
};

}  // namespace mervanto
