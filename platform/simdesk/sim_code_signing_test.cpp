// Tests of the requirement language and of code signing backed by the signing registry.
#include "platform/simdesk/sim_code_signing.h"

#include <fstream>

#include <gtest/gtest.h>

#include "platform/simdesk/code_requirement.h"
#include "test-support/fake_processes.h"
#include "test-support/test_directory.h"

namespace mervanto::simdesk {
namespace {

// Three conditions that must hold together: the anchor, the team in the leaf certificate and the
// identifier. The tests below break them one at a time.
constexpr char kHelperRequirement[] =
    R"(anchor apple generic and certificate leaf[subject.OU] = "M7RV4NT0QX" and identifier "com.mervanto.desktop.camera")";

TEST(CodeRequirementTest, ParsesTheLanguageAndRefusesEverythingElse) {
  struct Case {
    const char* text;
    bool accepted;
  };
  // The refused texts are mostly accepted ones with one thing wrong: a missing quote or bracket, a
  // dangling "and", another certificate field. In the raw strings "\n" is a backslash and an "n",
  // an escape the language refuses while it accepts an escaped quote or backslash.
  const Case cases[] = {
      {kHelperRequirement, true},
      {"anchor apple generic", true},
      {R"(identifier "a")", true},
      {R"(identifier = "a")", true},
      {R"((identifier "a" or identifier "b") and anchor apple generic)", true},
      {R"(identifier "with \"quote\" and \\")", true},
      {R"(certificate leaf[subject.OU]="T")", true},
      {"", false},
      {"anchor apple", false},
      {"anchor", false},
      {R"(identifier a)", false},
      {R"(identifier "a)", false},
      {R"(identifier "a" and)", false},
      {R"(and identifier "a")", false},
      {R"((identifier "a")", false},
      {R"(identifier "a"))", false},
      {R"(certificate leaf[subject.CN] = "T")", false},
      {R"(certificate root[subject.OU] = "T")", false},
      {R"(identifier "a" xor identifier "b")", false},
      {R"(identifier "bad \n escape")", false},
      {R"(identifier "a" identifier "b")", false},
      {"info [x] = 1", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CodeRequirement::parse(c.text).has_value(), c.accepted) << c.text;
  }
}

TEST(CodeRequirementTest, RefusesNestingAndLengthBeyondItsBounds) {
  // A single valid term inside 100 pairs of brackets, so nothing but the depth can be the reason
  // for refusing it.
  std::string deep = std::string(100, '(') + R"(identifier "a")" + std::string(100, ')');
  EXPECT_FALSE(CodeRequirement::parse(deep));
  // Valid and without any nesting, but 14 + 600 * 19 = 11414 characters long.
  std::string longChain = R"(identifier "a")";
  for (int i = 0; i < 600; ++i)
    longChain += R"( and identifier "a")";
  EXPECT_FALSE(CodeRequirement::parse(longChain));
}

TEST(CodeRequirementTest, EvaluatesAgainstIdentities) {
  const SigningIdentity helper{"com.mervanto.desktop.camera", "M7RV4NT0QX",
                               SigningAnchor::appleGeneric};
  struct Case {
    const char* text;
    SigningIdentity identity;
    bool satisfied;
  };
  // The first rows change one part of `helper` at a time, so each condition is shown to count. The
  // last ones show that "and" binds tighter than "or": without brackets "b" needs the anchor and
  // "a" does not, while with brackets "a" needs it too.
  const Case cases[] = {
      {kHelperRequirement, helper, true},
      {kHelperRequirement,
       {"com.mervanto.desktop.camera", "OTHERTEAM0", SigningAnchor::appleGeneric},
       false},
      {kHelperRequirement,
       {"com.mervanto.desktop.camera", "M7RV4NT0QX", SigningAnchor::none},
       false},
      {kHelperRequirement,
       {"com.mervanto.desktop.cameraX", "M7RV4NT0QX", SigningAnchor::appleGeneric},
       false},
      {kHelperRequirement,
       {"com.mervanto.desktop.camera", std::nullopt, SigningAnchor::appleGeneric},
       false},
      // Case matters.
      {kHelperRequirement,
       {"com.Mervanto.desktop.camera", "M7RV4NT0QX", SigningAnchor::appleGeneric},
       false},
      // An ad hoc signature has no leaf certificate, whatever the registry says of a team.
      {R"(certificate leaf[subject.OU] = "M7RV4NT0QX")",
       {"x", "M7RV4NT0QX", SigningAnchor::none},
       false},
      {R"(identifier "a" or identifier "b")", {"b", std::nullopt, SigningAnchor::none}, true},
      {R"(identifier "a" or identifier "b" and anchor apple generic)",
       {"b", std::nullopt, SigningAnchor::none},
       false},
      {R"(identifier "a" or identifier "b" and anchor apple generic)",
       {"a", std::nullopt, SigningAnchor::none},
       true},
      {R"((identifier "a" or identifier "b") and anchor apple generic)",
       {"a", std::nullopt, SigningAnchor::none},
       false},
  };
  for (const auto& c : cases) {
    auto requirement = CodeRequirement::parse(c.text);
    // Has to end the test on failure, because the next line dereferences the requirement.
    ASSERT_TRUE(requirement) << c.text;
    EXPECT_EQ(requirement->isSatisfiedBy(c.identity), c.satisfied)
        << c.text << " / " << c.identity.identifier;
  }
}

// No registry file exists until a test writes one. `signing_` keeps a reference to `processes_`,
// so it is declared after it and destroyed before it.
class SimCodeSigningTest : public ::testing::Test {
 protected:
  void writeRegistry(const std::string& json) {
    // The stream is a temporary, destroyed at the end of the statement. The file is therefore
    // closed and complete before the next call reads it, and whatever an earlier call wrote is
    // replaced.
    std::ofstream(directory_.file(kSigningFile)) << json;
  }
  // For pids whose lookup succeeds: a failing lookup or a malformed requirement fails the test
  // here, so the returned status comes from checkValidity() alone.
  OSStatus check(int32_t pid, const char* requirementText = kHelperRequirement) {
    auto code = signing_.copyGuestWithPid(pid);
    EXPECT_EQ(code.status, kSecSuccess);
    auto requirement = signing_.createRequirement(requirementText);
    EXPECT_EQ(requirement.status, kSecSuccess);
    return signing_.checkValidity(code.value, requirement.value);
  }
  // Follows the whole chain from pid to code, static code and signing information. Nothing is
  // returned when a step fails, and also for unsigned code, where the steps succeed but the
  // identifier is absent.
  std::optional<std::string> identifierOf(int32_t pid) {
    auto code = signing_.copyGuestWithPid(pid);
    if (code.status != kSecSuccess) return std::nullopt;
    auto staticCode = signing_.copyStaticCode(code.value);
    if (staticCode.status != kSecSuccess) return std::nullopt;
    auto information = signing_.copySigningInformation(staticCode.value);
    auto entry = information.value.find(kSecCodeInfoIdentifier);
    if (entry == information.value.end() || !entry->second.string()) return std::nullopt;
    return *entry->second.string();
  }

  TestDirectory directory_;
  FakeProcesses processes_;
  SimCodeSigning signing_{directory_.path(), processes_};
};

TEST_F(SimCodeSigningTest, ChecksTheExecutableThatTheKernelReportsForThePid) {
  processes_.add(
      100, 1, "/Apps/Mervanto.app/Contents/Helpers/MervantoLens.app/Contents/MacOS/MervantoLens");
  processes_.add(200, 1, "/usr/bin/impostor");
  processes_.add(300, 1, "/usr/bin/adhoc");
  processes_.add(400, 1, "/usr/bin/unsigned");
  writeRegistry(R"({"executables": {
    "/Apps/Mervanto.app/Contents/Helpers/MervantoLens.app/Contents/MacOS/MervantoLens":
      {"identifier": "com.mervanto.desktop.camera", "teamIdentifier": "M7RV4NT0QX", "anchor": "apple-generic"},
    "/usr/bin/impostor":
      {"identifier": "com.mervanto.desktop.camera", "teamIdentifier": "EVILTEAM00", "anchor": "apple-generic"},
    "/usr/bin/adhoc": {"identifier": "com.mervanto.desktop.camera", "anchor": "adhoc"}
  }})");
  // Pid 100 meets the requirement in full. 200 has the right identifier but another team, 300 the
  // right identifier but an ad hoc signature, and 400 no entry in the registry.
  EXPECT_EQ(check(100), kSecSuccess);
  EXPECT_EQ(check(200), kSecCSReqFailed);
  EXPECT_EQ(check(300), kSecCSReqFailed);
  EXPECT_EQ(check(400), kSecCSUnsigned);
  EXPECT_EQ(identifierOf(100), "com.mervanto.desktop.camera");
  // The impostor carries the same identifier as the real helper and yet fails the check above, so
  // an identifier read from the signing information proves nothing by itself.
  EXPECT_EQ(identifierOf(200), "com.mervanto.desktop.camera");
  EXPECT_EQ(identifierOf(400), std::nullopt);
}

TEST_F(SimCodeSigningTest, InjectedFaultsAndMissingProcesses) {
  processes_.add(100, 1, "/usr/bin/helper");
  processes_.add(101, 1, "/usr/bin/sealed");
  writeRegistry(
      R"({"executables": {"/usr/bin/helper": {"identifier": "h", "anchor": "apple-generic",
                                                          "checkStatus": -67030}},
                    "guestFailures": {"pids": {"100": -67061}, "paths": {"/usr/bin/sealed": -67065}}})");
  // Pid 100 has a process and a registry entry, but the failure listed for the pid comes first.
  EXPECT_EQ(signing_.copyGuestWithPid(100).status, -67061);
  // This status comes from the failure listed for the path, the one for 999 from there being no
  // such process; the two look alike to the caller.
  EXPECT_EQ(signing_.copyGuestWithPid(101).status, kSecCSNoSuchCode);
  EXPECT_EQ(signing_.copyGuestWithPid(999).status, kSecCSNoSuchCode);
  EXPECT_EQ(signing_.copyGuestWithPid(101).value, nullptr);

  // Runs the same executable as pid 100 but is not listed among the pids, so the lookup succeeds
  // and the check gets as far as the executable's own status.
  processes_.add(102, 1, "/usr/bin/helper");
  // The requirement itself would be met, so -67030 can only come from the status set for the
  // executable.
  EXPECT_EQ(check(102, R"(identifier "h")"), -67030);
  writeRegistry(
      R"({"executables": {"/usr/bin/helper": {"identifier": "h", "anchor": "apple-generic"}},
                    "checkStatus": -2147})");
  // The same `signing_` answers from the rewritten file, which shows that the registry is read
  // again at each call.
  EXPECT_EQ(check(102, R"(identifier "h")"), -2147);
}

TEST_F(SimCodeSigningTest, AMissingOrMalformedRegistrySignsNothing) {
  processes_.add(100, 1, "/usr/bin/helper");
  // No registry has been written yet: this is the missing file.
  EXPECT_EQ(check(100, R"(identifier "h")"), kSecCSUnsigned);
  // Well-formed JSON with an identifier of the wrong kind; that one entry makes the whole registry
  // invalid.
  writeRegistry(R"({"executables": {"/usr/bin/helper": {"identifier": 5}}})");
  EXPECT_EQ(check(100, R"(identifier "h")"), kSecCSUnsigned);
  writeRegistry("not json");
  EXPECT_EQ(check(100, R"(identifier "h")"), kSecCSUnsigned);
  // Parsing a requirement does not touch the registry, so the broken file has no part in this
  // refusal.
  EXPECT_EQ(signing_.createRequirement("identifier").status, kSecCSReqInvalid);
}

TEST_F(SimCodeSigningTest, TheRegistryRoundTripsThroughItsFile) {
  SigningRegistry registry;
  registry.executables["/a"] = {{"com.a", "TEAM000001", SigningAnchor::appleGeneric}, -67030};
  // Leaves both optional values unset, to show that they are left out of the file and not written
  // in a form the parser refuses.
  registry.executables["/b"] = {{"com.b", std::nullopt, SigningAnchor::none}, std::nullopt};
  registry.guestFailuresByPid[42] = -67065;
  registry.guestFailuresByPath["/c"] = -67061;
  registry.checkStatus = -2147;
  ASSERT_TRUE(saveSigningRegistry(directory_.path(), registry));
  std::string error;
  auto loaded = loadSigningRegistry(directory_.path(), &error);
  ASSERT_TRUE(loaded) << error;
  // Compares the registries as text. The maps are ordered, so equal contents give equal text.
  EXPECT_EQ(serializeSigningRegistry(*loaded), serializeSigningRegistry(registry));
  // The text comparison would miss a field that the writer leaves out on both sides, so two values
  // are also checked directly.
  EXPECT_EQ(loaded->executables.at("/a").identity.teamIdentifier, "TEAM000001");
  EXPECT_EQ(loaded->guestFailuresByPid.at(42), -67065);

  // Valid JSON, but an array where an object is required. Unlike a missing file this gives no
  // registry, and the error is set.
  writeRegistry("[]");
  EXPECT_FALSE(loadSigningRegistry(directory_.path(), &error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace mervanto::simdesk
