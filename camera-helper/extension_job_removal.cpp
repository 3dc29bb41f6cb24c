// Booting out an extension's launch job, with a deadline for the whole removal.
#include "camera-helper/extension_job_removal.h"

#include <signal.h>

#include <thread>

namespace mervanto {
namespace {

// launchctl's answers.
constexpr int32_t kNothingToBootOut = 3;
constexpr int32_t kNoSuchService = 113;

}  // namespace

bool ExtensionJobRemoval::remove(const std::string& identifier) const {
  using Clock = std::chrono::steady_clock;
  std::string target = "gui/" + std::to_string(userID_) + "/CMIOExtension." + identifier;
  auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                     std::chrono::duration<double>(timeout));
  std::vector<std::string> arguments{"bootout"};
  if (usesWait) arguments.push_back("--wait");
  arguments.push_back(target);
  auto status = run(arguments, deadline);
  if (!status) return false;
  if (*status == kNothingToBootOut) return true;
  if (*status != 0) return false;
  if (usesWait) return true;
  // Without --wait the job may linger a moment: poll until it is gone.
  while (Clock::now() < deadline) {
    auto printed = run({"print", target}, deadline);
    if (printed == kNoSuchService) return true;
    if (printed != 0) return false;
    std::this_thread::sleep_for(std::chrono::duration<double>(kPollInterval));
  }
  return false;
}

std::optional<int32_t> ExtensionJobRemoval::run(
    const std::vector<std::string>& arguments,
    std::chrono::steady_clock::time_point deadline) const {
  auto task = tasks_->launch(launchctlURL, arguments);
  if (!task) return std::nullopt;
  if (auto ended = task->waitUntil(deadline)) {
    if (!ended->exited) return std::nullopt;
    return ended->status;
  }
  if (task->isRunning()) task->kill(SIGKILL);
  task->reapInBackground();
  return std::nullopt;
}

}  // namespace mervanto
