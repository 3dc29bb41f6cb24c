// The camera helper's one-shot modes as the host runs them: installed in its bundle
// on a fresh simulated desktop, judged by exit status, standard error and what they
// did to the desktop.
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "camera-shared/camera_extension_shared.h"
#include "platform/files.h"
#include "platform/simdesk/desktop_file.h"
#include "platform/simdesk/device_registry.h"
#include "platform/simdesk/extension_state.h"
#include "platform/simdesk/launchctl_file.h"
#include "test-support/process_harness.h"
#include "test-support/test_directory.h"

namespace mervanto {
namespace {

using testing::HasSubstr;
using testing::Not;

// Each test gets a new simulated desktop with the helper installed as build 8, shapes it with
// words for the simdesk tool, runs the helper as a child process and judges what came back. The
// outcome is read in two places: the child's exit status and streams, and the files that the run
// left on the desktop. Desktop setup has to come before the helper run, since that one process
// both reads and changes the desktop. The table-driven tests share the fixture and differ in their
// setup words and expected values.
constexpr char kIdentifier[] = "com.mervanto.desktop.camera";
constexpr char kExtensionIdentifier[] = "com.mervanto.desktop.camera.extension";
// Log lines reach standard error behind this prefix, so a test can tell a logged reason from the
// bare reason written on a line of its own.
constexpr char kLogPrefix[] = "[com.mervanto.desktop.camera:helper] notice: [MervantoLens] ";

// The status is empty when the process has not ended within the wait; comparing it with a number
// then fails the test.
struct HelperRun {
  std::optional<int> status;
  std::string output;
  std::string error;
};

// GoogleTest builds a new fixture for every test and every table row, so requests, launchctl calls
// and permissions do not carry over between cases.
class HelperProgramTest : public testing::Test {
 protected:
  HelperProgramTest() {
    // The desktop must exist before the two installations can write into it.
    simdesk({"create"});
    // Build 8 is what the tables measure against: an active 1.0 (8) is the same build, while 1.0
    // (7) or 0.9 (8) counts as a different one to be replaced.
    simdesk({"install-camera-pair", "--into", desk.file("apps"), "--helper", HELPER_PATH, "--build",
             "8"});
    simdesk({"install-launchctl", desk.file("bin/launchctl")});
  }

  // Takes the words by value because it puts the desktop option in front of them. A failed
  // assertion here leaves this function but not its caller, so the test records the failure and
  // carries on.
  void simdesk(std::vector<std::string> words) {
    words.insert(words.begin(), {"--desktop", desk.path()});
    ChildProcess tool(SIMDESK_PATH, words);
    ASSERT_EQ(tool.waitExit(10), 0) << testing::PrintToString(words) << tool.errorOutput();
  }

  // Starts the copy inside the bundle, not HELPER_PATH, because installing needs the bundle's
  // identifier. The environment variable points the child at this test's desktop.
  HelperRun helper(const std::vector<std::string>& arguments) {
    ChildProcess process(desk.file("apps/MervantoLens.app/Contents/MacOS/MervantoLens"), arguments,
                         {{"MERVANTO_SIMDESK", desk.path()}});
    HelperRun run;
    run.status = process.waitExit(15);
    run.output = process.readToEnd(1);
    run.error = process.errorOutput();
    return run;
  }

  // Loads the state afresh on each call, so call it after the helper has ended and keep the result
  // when several checks should judge the same reading.
  simdesk::ExtensionState state() {
    return simdesk::loadExtensionState(desk.path(), nullptr).value();
  }
  std::vector<std::vector<std::string>> launchctlCalls() {
    return simdesk::loadLaunchctlCalls(desk.path());
  }
  // For user 1000 this gives "gui/1000/CMIOExtension.com.mervanto.desktop.camera.extension". The
  // child inherits the test's user id, so both build the same name.
  std::string target() const {
    return "gui/" + std::to_string(::getuid()) + "/CMIOExtension." + kExtensionIdentifier;
  }
  // A file that cannot be read gives an empty text, which makes the substring checks fail.
  std::string permissions() { return readRegularFile(desk.file("permissions.json")).value_or(""); }

  TestDirectory desk;
};

TEST_F(HelperProgramTest, ExtensionStatusIsZeroWithoutAskingWhenTheVirtualCameraExists) {
  simdesk::DeviceRegistryPublisher publisher(desk.path());
  ASSERT_TRUE(publisher.add({"Mervanto Watermark",
                             "C140F474-7521-5AE9-8756-9D11406E72B3",
                             CameraExtensionShared(kIdentifier).deviceModelUID(),
                             {}}));
  HelperRun run = helper({"--extension-status"});
  EXPECT_EQ(run.status, 0);
  // No request recorded means the published device alone settled the answer. The
  // EnabledNotPublishing row shows the contrast: one properties request and status 5.
  EXPECT_TRUE(state().requests.empty());
  EXPECT_EQ(run.output, "");
}

// Each inner list of the setup is one simdesk command, run in order. The name becomes part of the
// test's name, so it must be unique in its table and hold no spaces or punctuation.
struct StatusCase {
  const char* name;
  std::vector<std::vector<std::string>> setup;
  int status;
};

class ExtensionStatus : public HelperProgramTest, public testing::WithParamInterface<StatusCase> {};

TEST_P(ExtensionStatus, AsksTheSystemWhetherTheExtensionIsEnabled) {
  for (const auto& words : GetParam().setup)
    simdesk(words);
  HelperRun run = helper({"--extension-status"});
  EXPECT_EQ(run.status, GetParam().status) << run.error;
  EXPECT_EQ(run.output, "");
  // Comparing the whole list also rules out a second request or one of another kind.
  EXPECT_EQ(state().requests,
            (std::vector<simdesk::ExtensionRequestRecord>{{"properties", kExtensionIdentifier}}));
}

// Status 5 means enabled with no camera published; the other states here give 3. An error
// outweighs an active extension (Failing), and a late reply is waited for: a delay of 0.3 still
// ends in 5.
INSTANTIATE_TEST_SUITE_P(
    Table, ExtensionStatus,
    testing::Values(
        StatusCase{"NothingInstalled", {}, 3},
        StatusCase{"EnabledNotPublishing", {{"system-extension", "active", "1.0", "8"}}, 5},
        StatusCase{"Disabled", {{"system-extension", "active", "1.0", "8", "--disabled"}}, 3},
        StatusCase{"AwaitingApproval",
                   {{"system-extension", "active", "1.0", "8", "--awaiting-approval"}},
                   3},
        StatusCase{
            "Uninstalling", {{"system-extension", "active", "1.0", "8", "--uninstalling"}}, 3},
        StatusCase{"Failing",
                   {{"system-extension", "active", "1.0", "8"},
                    {"system-extension", "error", "Dom", "1", "Broken"}},
                   3},
        StatusCase{
            "Delayed",
            {{"system-extension", "active", "1.0", "8"}, {"system-extension", "delay", "0.3"}},
            5}),
    [](const auto& param) { return std::string(param.param.name); });

// An empty list of calls is an expectation too: launchctl must not have been run.
struct InstallCase {
  const char* name;
  std::vector<std::vector<std::string>> setup;
  std::vector<std::string> arguments;
  int status;
  // Lines the log must show, without its prefix.
  std::vector<std::string> logged;
  // The calls of launchctl, each joined with spaces; "TARGET" stands for the job.
  std::vector<std::string> calls;
  // The build active afterwards.
  std::string activeBuild;
};

class InstallExtension : public HelperProgramTest,
                         public testing::WithParamInterface<InstallCase> {};

TEST_P(InstallExtension, EndsWithTheOutcomesCode) {
  const auto& c = GetParam();
  for (const auto& words : c.setup)
    simdesk(words);
  HelperRun run = helper(c.arguments);
  EXPECT_EQ(run.status, c.status) << run.error;
  EXPECT_EQ(run.output, "");
  EXPECT_THAT(run.error, HasSubstr(std::string(kLogPrefix) + "install: submitting request for " +
                                   kExtensionIdentifier + "\n"));
  for (const auto& line : c.logged)
    EXPECT_THAT(run.error, HasSubstr(kLogPrefix + line + "\n"));
  // The target contains the user id, so it is replaced by a fixed word before comparing: the words
  // bootout, --wait and the target become "bootout --wait TARGET".
  std::vector<std::string> calls;
  for (const auto& call : launchctlCalls()) {
    std::string joined;
    for (const auto& word : call)
      joined += (joined.empty() ? "" : " ") + (word == target() ? std::string("TARGET") : word);
    calls.push_back(joined);
  }
  EXPECT_EQ(calls, c.calls);
  auto after = state();
  // Must stop the test on failure, because the next line indexes the first request.
  ASSERT_EQ(after.requests.size(), 1u);
  EXPECT_EQ(after.requests[0].kind, "activation");
  EXPECT_EQ(after.active ? after.active->bundleVersion : "", c.activeBuild);
}

// The same active build ends an update with 4 but is replaced by an install, which also wins when
// both options are given. Removing an older build's job depends on the system version: 26.0 uses
// one "bootout --wait", 15.4 a plain bootout followed by print. In OlderBuildPolling print exits
// with 0 (job still there), then 113 (gone), hence two print calls. A bootout that exits with 3
// means there was no job, so no print follows.
INSTANTIATE_TEST_SUITE_P(
    Table, InstallExtension,
    testing::Values(
        InstallCase{"Fresh", {}, {"--install-extension"}, 0, {"install: completed"}, {}, "8"},
        InstallCase{"FreshUpdate", {}, {"--update-extension"}, 0, {"install: completed"}, {}, "8"},
        InstallCase{"NeedsApproval",
                    {{"system-extension", "approval", "needed"}},
                    {"--install-extension"},
                    2,
                    {"install: awaiting user approval"},
                    {},
                    "8"},
        InstallCase{"AfterReboot",
                    {{"system-extension", "result", "reboot"}},
                    {"--install-extension"},
                    2,
                    {"install: awaiting user approval"},
                    {},
                    "8"},
        InstallCase{"SameBuildUpdate",
                    {{"system-extension", "active", "1.0", "8"}},
                    {"--update-extension"},
                    4,
                    {},
                    {},
                    "8"},
        InstallCase{"SameBuildInstall",
                    {{"system-extension", "active", "1.0", "8"}},
                    {"--install-extension"},
                    0,
                    {"install: replacing extension 1.0 (8) with 1.0 (8)", "install: completed"},
                    {},
                    "8"},
        InstallCase{"BothOptionsInstallWins",
                    {{"system-extension", "active", "1.0", "8"}},
                    {"--update-extension", "--install-extension"},
                    0,
                    {"install: completed"},
                    {},
                    "8"},
        InstallCase{"OlderBuildWithWait",
                    {{"system-extension", "active", "1.0", "7"}, {"system", "version", "26.0"}},
                    {"--update-extension"},
                    0,
                    {"install: replacing extension 1.0 (7) with 1.0 (8)", "install: completed"},
                    {"bootout --wait TARGET"},
                    "8"},
        InstallCase{"OlderBuildPolling",
                    {{"system-extension", "active", "0.9", "8"},
                     {"system", "version", "15.4"},
                     {"launchctl", "print", "0", "113"}},
                    {"--update-extension"},
                    0,
                    {"install: replacing extension 0.9 (8) with 1.0 (8)", "install: completed"},
                    {"bootout TARGET", "print TARGET", "print TARGET"},
                    "8"},
        InstallCase{"OlderBuildNothingToBootOut",
                    {{"system-extension", "active", "1.0", "7"},
                     {"system", "version", "15.4"},
                     {"launchctl", "bootout", "3"}},
                    {"--install-extension"},
                    0,
                    {"install: completed"},
                    {"bootout TARGET"},
                    "8"}),
    [](const auto& param) { return std::string(param.param.name); });

// The reason is the bare text expected on standard error; an empty active build means that no
// extension is active afterwards.
struct FailureCase {
  const char* name;
  std::vector<std::vector<std::string>> setup;
  std::string reason;
  std::string activeBuild;
};

class InstallFailure : public HelperProgramTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(InstallFailure, WritesExactlyTheReasonAndALineFeedToStandardError) {
  const auto& c = GetParam();
  for (const auto& words : c.setup)
    simdesk(words);
  HelperRun run = helper({"--update-extension"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output, "");
  EXPECT_THAT(run.error, HasSubstr(kLogPrefix + ("install: failed: " + c.reason) + "\n"));
  // The reason alone on a line of its own, once.
  std::string own = "\n" + c.reason + "\n";
  // The leading line feed keeps the log line from matching, since there the reason follows
  // "failed: ". With "install: failed: unknown-result" and then "unknown-result", the match begins
  // at the line feed that ends the log line.
  EXPECT_THAT(run.error, HasSubstr(own));
  // The first and last match being the same proves that the reason stands alone just once.
  EXPECT_EQ(run.error.find(own), run.error.rfind(own));
  auto after = state();
  EXPECT_EQ(after.active ? after.active->bundleVersion : "", c.activeBuild);
}

// When the old job cannot be removed, build 7 stays active. Both routes are covered: 26.1 fails in
// the waiting bootout, 14.5 when print exits with 9, which is neither "still there" nor "gone".
// After an unknown result build 8 is active although the helper reports failure.
INSTANTIATE_TEST_SUITE_P(
    Table, InstallFailure,
    testing::Values(
        FailureCase{"JobRemovalFails",
                    {{"system-extension", "active", "1.0", "7"},
                     {"system", "version", "26.1"},
                     {"launchctl", "bootout-wait", "1"}},
                    "extension-job-removal-failed",
                    "7"},
        FailureCase{"PrintFails",
                    {{"system-extension", "active", "1.0", "7"},
                     {"system", "version", "14.5"},
                     {"launchctl", "print", "0", "9"}},
                    "extension-job-removal-failed",
                    "7"},
        FailureCase{"SystemError",
                    {{"system-extension", "error", "Dom", "8", "The extension is not valid."}},
                    "The extension is not valid.",
                    ""},
        FailureCase{"UnknownResult", {{"system-extension", "result", "9"}}, "unknown-result", "8"}),
    [](const auto& param) { return std::string(param.param.name); });

// Runs the bare executable, which has no bundle around it. The identifier is then logged as "nil",
// and neither option gets as far as sending the system a request.
TEST_F(HelperProgramTest, WithoutABundleTheInstallationFailsAndTheStatusIsThree) {
  for (const char* option : {"--install-extension", "--extension-status"}) {
    ChildProcess process(HELPER_PATH, {option}, {{"MERVANTO_SIMDESK", desk.path()}});
    EXPECT_EQ(process.waitExit(10), std::string(option) == "--extension-status" ? 3 : 1);
    std::string error = process.errorOutput();
    if (std::string(option) == "--install-extension") {
      EXPECT_THAT(error,
                  HasSubstr(std::string(kLogPrefix) + "install: submitting request for nil\n"));
      EXPECT_THAT(error, HasSubstr("\nmissing-bundle-identifier\n"));
    }
  }
  EXPECT_TRUE(state().requests.empty());
}

// In most rows the prompt's answer contradicts the expected result, so a prompt shown by mistake
// would change the exit status or the stored word.
struct CameraCase {
  const char* name;
  std::vector<std::string> option;
  std::string status;  // the camera word before
  std::string answer;  // what the user answers a prompt
  int exit;
  std::string statusAfter;
};

class CameraPermission : public HelperProgramTest,
                         public testing::WithParamInterface<CameraCase> {};

TEST_P(CameraPermission, PromptsOnlyWhenUndetermined) {
  const auto& c = GetParam();
  simdesk({"permission", "camera", c.status});
  simdesk({"camera-prompt", c.answer});
  HelperRun run = helper(c.option);
  EXPECT_EQ(run.status, c.exit) << run.error;
  EXPECT_EQ(run.output, "");
  // Matches the file's text rather than parsed JSON, so it relies on the single space after the
  // colon.
  EXPECT_THAT(permissions(), HasSubstr("\"camera\": \"" + c.statusAfter + "\""));
}

// Granted exits with 0, undetermined with 3, denied and restricted with 1. RequestDecidedNoPrompt
// would turn to "granted" if it prompted; it stays "denied" and exits with 1. With both options
// the status query wins, so the permission remains undetermined.
INSTANTIATE_TEST_SUITE_P(
    Table, CameraPermission,
    testing::Values(
        CameraCase{"StatusGranted", {"--camera-status"}, "granted", "deny", 0, "granted"},
        CameraCase{
            "StatusUndetermined", {"--camera-status"}, "undetermined", "grant", 3, "undetermined"},
        CameraCase{"StatusDenied", {"--camera-status"}, "denied", "grant", 1, "denied"},
        CameraCase{"StatusRestricted", {"--camera-status"}, "restricted", "grant", 1, "restricted"},
        CameraCase{"RequestGranted", {"--request-camera"}, "undetermined", "grant", 0, "granted"},
        CameraCase{"RequestDenied", {"--request-camera"}, "undetermined", "deny", 1, "denied"},
        CameraCase{"RequestDecidedNoPrompt", {"--request-camera"}, "denied", "grant", 1, "denied"},
        CameraCase{"RequestAlreadyGranted", {"--request-camera"}, "granted", "deny", 0, "granted"},
        CameraCase{"StatusBeforeRequest",
                   {"--camera-status", "--request-camera"},
                   "undetermined",
                   "grant",
                   3,
                   "undetermined"}),
    [](const auto& param) { return std::string(param.param.name); });

// An unrecognised mode returns before main.cpp builds its services, which is why even standard
// error stays empty. The second case shows that a known word without its dashes is not accepted.
TEST_F(HelperProgramTest, AnUnknownArgumentEndsWithOneAndNoOutput) {
  for (auto arguments : std::vector<std::vector<std::string>>{{"--bogus"}, {"extension-status"}}) {
    HelperRun run = helper(arguments);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.error, "");
  }
  EXPECT_TRUE(state().requests.empty());
}

}  // namespace
}  // namespace mervanto
