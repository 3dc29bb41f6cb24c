// The replacement decision, the installer's outcome for each sequence of the
// system's answers, and the properties query.
#include "camera-helper/extension_installer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "test-support/capturing_log.h"
#include "test-support/fake_child_tasks.h"
#include "test-support/fake_system_extensions.h"

namespace mervanto {
namespace {

using Outcome = ExtensionInstaller::Outcome;
using Preparation = ExtensionInstaller::ReplacementPreparation;

class StaticBundles : public Bundles {
 public:
  std::optional<BundleInfo> bundle;
  std::optional<BundleInfo> mainBundle() const override { return bundle; }
};

class StaticSystem : public OperatingSystem {
 public:
  OperatingSystemVersion version{15, 1, 0};
  OperatingSystemVersion operatingSystemVersion() const override { return version; }
};

struct DecisionCase {
  const char* name;
  ExtensionInstaller::VersionPair existing;
  ExtensionInstaller::VersionPair bundled;
  bool updateMode;
  bool removalSucceeds;
  Preparation expected;
  bool removesJob;
};

class ReplacementDecision : public testing::TestWithParam<DecisionCase> {};

TEST_P(ReplacementDecision, ReplacesOnlyWhatDiffersAndRemovesTheOldJobFirst) {
  const auto& c = GetParam();
  int removals = 0;
  auto result = ExtensionInstaller::prepareReplacement(c.existing, c.bundled, c.updateMode, [&] {
    ++removals;
    return c.removalSucceeds;
  });
  EXPECT_EQ(result, c.expected);
  EXPECT_EQ(removals, c.removesJob ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReplacementDecision,
    testing::Values(
        DecisionCase{
            "SameInstall", {"1.0", "7"}, {"1.0", "7"}, false, true, Preparation::ready, false},
        DecisionCase{
            "SameUpdate", {"1.0", "7"}, {"1.0", "7"}, true, true, Preparation::upToDate, false},
        DecisionCase{"BuildDiffersInstall",
                     {"1.0", "7"},
                     {"1.0", "8"},
                     false,
                     true,
                     Preparation::ready,
                     true},
        DecisionCase{
            "BuildDiffersUpdate", {"1.0", "7"}, {"1.0", "8"}, true, true, Preparation::ready, true},
        DecisionCase{"VersionDiffersUpdate",
                     {"1.0", "7"},
                     {"1.1", "7"},
                     true,
                     true,
                     Preparation::ready,
                     true},
        // Exact comparison: "7" and "07" are different builds.
        DecisionCase{
            "TextualBuild", {"1.0", "07"}, {"1.0", "7"}, true, true, Preparation::ready, true},
        DecisionCase{"RemovalFailsInstall",
                     {"1.0", "7"},
                     {"1.0", "8"},
                     false,
                     false,
                     Preparation::failed,
                     true},
        DecisionCase{"RemovalFailsUpdate",
                     {"1.0", "7"},
                     {"2.0", "7"},
                     true,
                     false,
                     Preparation::failed,
                     true}),
    [](const auto& param) { return std::string(param.param.name); });

SystemExtensionProperties properties(std::string version, std::string build) {
  return {"com.mervanto.desktop.camera.extension",
          std::move(version),
          std::move(build),
          true,
          false,
          false};
}

class InstallerTest : public testing::Test {
 protected:
  InstallerTest() {
    bundles.bundle = BundleInfo{"/Apps/MervantoLens.app", "com.mervanto.desktop.camera", "1.0", "8",
                                std::nullopt};
  }

  InstallerServices services() {
    return {extensions, mainQueue, bundles, tasks, system, 501, "/opt/launchctl", HelperLog(log)};
  }

  // Activates and answers with `answers`; every outcome reported, in order.
  std::vector<Outcome> activate(
      bool updateMode, const std::function<void(SystemExtensionRequestDelegate&)>& answers) {
    auto installer = ExtensionInstaller::create(services());
    std::vector<Outcome> outcomes;
    installer->activate(updateMode, [&](Outcome outcome) { outcomes.push_back(outcome); });
    auto delegate = extensions.lastDelegate();
    EXPECT_NE(delegate, nullptr);
    if (delegate) answers(*delegate);
    return outcomes;
  }

  FakeSystemExtensions extensions;
  MainQueue mainQueue;
  StaticBundles bundles;
  FakeChildTasks tasks;
  StaticSystem system;
  CapturingLog log;
};

TEST_F(InstallerTest, SubmitsAnActivationOfTheBundledExtensionOnTheMainQueue) {
  auto installer = ExtensionInstaller::create(services());
  installer->activate(false, [](Outcome) {});
  ASSERT_EQ(extensions.requests.size(), 1u);
  EXPECT_EQ(extensions.requests[0].kind, "activation");
  EXPECT_EQ(extensions.requests[0].identifier, "com.mervanto.desktop.camera.extension");
  EXPECT_EQ(extensions.requests[0].queue, &mainQueue);
  EXPECT_EQ(extensions.lastDelegate(), installer);
}

TEST_F(InstallerTest, WithoutABundleIdentifierFailsAtOnceWithoutARequest) {
  bundles.bundle->bundleIdentifier.reset();
  auto installer = ExtensionInstaller::create(services());
  std::vector<Outcome> outcomes;
  installer->activate(false, [&](Outcome outcome) { outcomes.push_back(outcome); });
  EXPECT_THAT(outcomes, testing::ElementsAre(Outcome::failed("missing-bundle-identifier")));
  EXPECT_TRUE(extensions.requests.empty());
}

struct SequenceCase {
  const char* name;
  bool updateMode;
  std::function<void(SystemExtensionRequestDelegate&)> answers;
  Outcome expected;
};

class InstallerSequence : public InstallerTest, public testing::WithParamInterface<SequenceCase> {};

const SystemExtensionError kError{"SystemExtensionErrorDomain", 9, "The extension is invalid."};
const SystemExtensionError kCanceled{"SystemExtensionErrorDomain", 12, "The request was canceled."};

TEST_P(InstallerSequence, ReportsTheFirstOutcomeOnly) {
  auto outcomes = activate(GetParam().updateMode, GetParam().answers);
  EXPECT_THAT(outcomes, testing::ElementsAre(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Table, InstallerSequence,
    testing::Values(
        SequenceCase{"Completed", false,
                     [](auto& d) { d.didFinishWithResult(ExtensionRequestResult::completed); },
                     Outcome::installed()},
        SequenceCase{
            "AfterReboot", false,
            [](auto& d) { d.didFinishWithResult(ExtensionRequestResult::willCompleteAfterReboot); },
            Outcome::awaitingApproval()},
        SequenceCase{"UnknownResult", false,
                     [](auto& d) { d.didFinishWithResult(ExtensionRequestResult(7)); },
                     Outcome::failed("unknown-result")},
        SequenceCase{"Approval", false, [](auto& d) { d.requestNeedsUserApproval(); },
                     Outcome::awaitingApproval()},
        SequenceCase{"ApprovalThenFailure", false,
                     [](auto& d) {
                       d.requestNeedsUserApproval();
                       d.didFailWithError(kError);
                     },
                     Outcome::awaitingApproval()},
        SequenceCase{"ApprovalThenCompleted", false,
                     [](auto& d) {
                       d.requestNeedsUserApproval();
                       d.didFinishWithResult(ExtensionRequestResult::completed);
                     },
                     Outcome::awaitingApproval()},
        SequenceCase{"Failure", false, [](auto& d) { d.didFailWithError(kError); },
                     Outcome::failed("The extension is invalid.")},
        SequenceCase{"SameBuildUpdateDeclined", true,
                     [](auto& d) {
                       EXPECT_EQ(d.actionForReplacingExtension(properties("1.0", "8"),
                                                               properties("1.0", "8")),
                                 ExtensionReplacementAction::cancel);
                       d.didFailWithError(kCanceled);
                     },
                     Outcome::upToDate()},
        SequenceCase{"SameBuildInstallReplaced", false,
                     [](auto& d) {
                       EXPECT_EQ(d.actionForReplacingExtension(properties("1.0", "8"),
                                                               properties("1.0", "8")),
                                 ExtensionReplacementAction::replace);
                       d.didFinishWithResult(ExtensionRequestResult::completed);
                     },
                     Outcome::installed()}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(InstallerTest, ADifferentBuildIsReplacedAfterTheOldJobIsBootedOut) {
  tasks.statuses = {0};
  system.version = {26, 0, 0};
  auto outcomes = activate(true, [](SystemExtensionRequestDelegate& d) {
    EXPECT_EQ(d.actionForReplacingExtension(properties("1.0", "7"), properties("1.0", "8")),
              ExtensionReplacementAction::replace);
    d.didFinishWithResult(ExtensionRequestResult::completed);
  });
  EXPECT_THAT(outcomes, testing::ElementsAre(Outcome::installed()));
  ASSERT_EQ(tasks.launches.size(), 1u);
  EXPECT_EQ(tasks.launches[0].executable, "/opt/launchctl");
  EXPECT_THAT(tasks.launches[0].arguments,
              testing::ElementsAre("bootout", "--wait",
                                   "gui/501/CMIOExtension.com.mervanto.desktop.camera.extension"));
  EXPECT_THAT(log.lines(),
              testing::Contains(testing::HasSubstr(
                  "[MervantoLens] install: replacing extension 1.0 (7) with 1.0 (8)")));
}

TEST_F(InstallerTest, AFailedJobRemovalCancelsAndReportsItsOwnReason) {
  tasks.statuses = {1};
  auto outcomes = activate(false, [](SystemExtensionRequestDelegate& d) {
    EXPECT_EQ(d.actionForReplacingExtension(properties("1.0", "7"), properties("1.0", "8")),
              ExtensionReplacementAction::cancel);
    d.didFailWithError(kCanceled);
  });
  EXPECT_THAT(outcomes, testing::ElementsAre(Outcome::failed("extension-job-removal-failed")));
}

TEST_F(InstallerTest, TheSameBuildNeverRunsTheTool) {
  for (bool updateMode : {false, true}) {
    activate(updateMode, [](SystemExtensionRequestDelegate& d) {
      d.actionForReplacingExtension(properties("1.0", "8"), properties("1.0", "8"));
    });
  }
  EXPECT_TRUE(tasks.launches.empty());
}

class PropertiesQueryTest : public InstallerTest {
 protected:
  // Asks and answers with `answers`; every answer reported, in order.
  std::vector<bool> ask(const std::function<void(SystemExtensionRequestDelegate&)>& answers) {
    auto query = ExtensionPropertiesQuery::create(services());
    std::vector<bool> answered;
    query->isEnabled([&](bool enabled) { answered.push_back(enabled); });
    if (auto delegate = extensions.lastDelegate()) answers(*delegate);
    return answered;
  }
};

TEST_F(PropertiesQueryTest, EnabledOnlyWhenSomeEntryIsEnabledNotUninstallingAndApproved) {
  auto enabled = properties("1.0", "8");
  auto disabled = enabled;
  disabled.isEnabled = false;
  auto uninstalling = enabled;
  uninstalling.isUninstalling = true;
  auto awaiting = enabled;
  awaiting.isAwaitingUserApproval = true;
  struct Case {
    std::vector<SystemExtensionProperties> found;
    bool expected;
  };
  for (const auto& c : std::vector<Case>{{{}, false},
                                         {{enabled}, true},
                                         {{disabled}, false},
                                         {{uninstalling}, false},
                                         {{awaiting}, false},
                                         {{uninstalling, enabled}, true}}) {
    EXPECT_THAT(ask([&](auto& d) { d.foundProperties(c.found); }), testing::ElementsAre(c.expected))
        << c.found.size() << " entries";
  }
  EXPECT_EQ(extensions.requests.back().kind, "properties");
  EXPECT_EQ(extensions.requests.back().identifier, "com.mervanto.desktop.camera.extension");
}

TEST_F(PropertiesQueryTest, FailureOrAResultAnswerFalseOnceAndReplacementIsRefused) {
  EXPECT_THAT(ask([](auto& d) { d.didFailWithError(kError); }), testing::ElementsAre(false));
  EXPECT_THAT(ask([](auto& d) {
                d.requestNeedsUserApproval();
                d.didFinishWithResult(ExtensionRequestResult::completed);
                d.foundProperties({properties("1.0", "8")});
              }),
              testing::ElementsAre(false));
  EXPECT_THAT(ask([](auto& d) {
                EXPECT_EQ(
                    d.actionForReplacingExtension(properties("1.0", "7"), properties("1.0", "8")),
                    ExtensionReplacementAction::cancel);
              }),
              testing::IsEmpty());
}

TEST_F(PropertiesQueryTest, WithoutABundleIdentifierAnswersFalseAtOnce) {
  bundles.bundle.reset();
  EXPECT_THAT(ask([](auto&) {}), testing::ElementsAre(false));
  EXPECT_TRUE(extensions.requests.empty());
}

}  // namespace
}  // namespace mervanto
