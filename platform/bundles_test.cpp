// Tests of bundle lookup: the information file, executables inside and outside a
// bundle, an extension nested in its helper's bundle, and a real process.
#include "platform/bundles.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "test-support/process_harness.h"
#include "test-support/test_directory.h"

namespace mervanto {
namespace {

namespace fs = std::filesystem;

constexpr char kHelperInfo[] =
    R"({"CFBundleIdentifier": "com.mervanto.desktop.camera",
        "CFBundleShortVersionString": "1.4", "CFBundleVersion": "140"})";

// Writes a bundle's information file and answers the bundle's path.
std::string makeBundle(const std::string& bundle, const std::string& info) {
  fs::create_directories(bundle + "/Contents/MacOS");
  EXPECT_TRUE(writeFileAtomically(bundle + "/Contents/Info.json", info));
  return bundle;
}

struct ExecutableCase {
  const char* name;
  const char* info;                    // information file of Lens.app, or null for none
  const char* executable;              // relative to the test directory
  std::optional<BundleInfo> expected;  // bundlePath relative to the test directory
};

class BundleOfExecutableTest : public ::testing::TestWithParam<ExecutableCase> {};

TEST_P(BundleOfExecutableTest, FindsTheBundleAroundTheExecutable) {
  TestDirectory dir;
  const ExecutableCase& c = GetParam();
  if (c.info) makeBundle(dir.file("Lens.app"), c.info);
  auto found = bundleOfExecutable(dir.file(c.executable));
  auto expected = c.expected;
  if (expected) expected->bundlePath = dir.file(expected->bundlePath);
  EXPECT_EQ(found, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BundleOfExecutableTest,
    ::testing::Values(
        ExecutableCase{
            "InBundle", kHelperInfo, "Lens.app/Contents/MacOS/Lens",
            BundleInfo{"Lens.app", "com.mervanto.desktop.camera", "1.4", "140", std::nullopt}},
        ExecutableCase{"MistypedMembersAreAbsent",
                       R"({"CFBundleIdentifier": 7, "CFBundleVersion": "9"})",
                       "Lens.app/Contents/MacOS/Lens",
                       BundleInfo{"Lens.app", std::nullopt, std::nullopt, "9", std::nullopt}},
        ExecutableCase{"NotInMacOS", kHelperInfo, "Lens.app/Contents/Lens", std::nullopt},
        ExecutableCase{"MacOSNotInContents", kHelperInfo, "Lens.app/MacOS/Lens", std::nullopt},
        ExecutableCase{"NoInformationFile", nullptr, "Lens.app/Contents/MacOS/Lens", std::nullopt},
        ExecutableCase{"InformationNotAnObject", R"(["com.mervanto.desktop.camera"])",
                       "Lens.app/Contents/MacOS/Lens", std::nullopt},
        ExecutableCase{"InformationNotJson", "{", "Lens.app/Contents/MacOS/Lens", std::nullopt},
        ExecutableCase{"TheExecutableName",
                       R"({"CFBundleIdentifier": "com.x", "CFBundleExecutable": "Lens"})",
                       "Lens.app/Contents/MacOS/Lens",
                       BundleInfo{"Lens.app", "com.x", std::nullopt, std::nullopt, "Lens"}}),
    [](const auto& param) { return std::string(param.param.name); });

// The executable a bundle names lies in its Contents/MacOS/; a name that would lead
// elsewhere names none.
TEST(BundlesTest, TheExecutableIsTheOneTheBundleNamesInItsMacOSFolder) {
  TestDirectory dir;
  for (const char* name : {"", ".", "..", "../../../x", "a/b", "MervantoLens\\u0000x"}) {
    SCOPED_TRACE(name);
    makeBundle(
        dir.file("Lens.app"),
        std::string(R"({"CFBundleIdentifier": "com.x", "CFBundleExecutable": ")") + name + R"("})");
    auto bundle = readBundle(dir.file("Lens.app"));
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->executableName, std::nullopt);
    EXPECT_EQ(bundleExecutablePath(*bundle), std::nullopt);
  }
  makeBundle(dir.file("Lens.app"), R"({"CFBundleExecutable": 7})");
  EXPECT_EQ(readBundle(dir.file("Lens.app"))->executableName, std::nullopt);
  makeBundle(dir.file("Lens.app"), R"({"CFBundleExecutable": "MervantoLens"})");
  auto bundle = readBundle(dir.file("Lens.app"));
  ASSERT_TRUE(bundle);
  EXPECT_EQ(bundleExecutablePath(*bundle), dir.file("Lens.app/Contents/MacOS/MervantoLens"));
}

TEST(BundlesTest, AnExtensionInsideTheHelperBundleHasItsOwnIdentity) {
  TestDirectory dir;
  makeBundle(dir.file("Lens.app"), kHelperInfo);
  std::string extension = makeBundle(
      dir.file("Lens.app/Contents/Library/SystemExtensions/LensExtension.systemextension"),
      R"({"CFBundleIdentifier": "com.mervanto.desktop.camera.extension", "CFBundleVersion": "141"})");
  auto found = bundleOfExecutable(extension + "/Contents/MacOS/LensExtension");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->bundlePath, extension);
  EXPECT_EQ(found->bundleIdentifier, "com.mervanto.desktop.camera.extension");
  EXPECT_EQ(found->build, "141");
}

TEST(BundlesTest, ARunningProgramReadsTheBundleItIsInstalledIn) {
  TestDirectory dir;
  // Outside a bundle there is none.
  ChildProcess loose(SERVICES_PEER_PATH, {"bundle"});
  EXPECT_EQ(loose.readLine(10), "none");
  EXPECT_EQ(loose.waitExit(10), 0);

  std::string bundle = makeBundle(dir.file("Lens.app"), kHelperInfo);
  std::string installed = bundle + "/Contents/MacOS/Lens";
  fs::copy_file(SERVICES_PEER_PATH, installed);
  fs::permissions(installed, fs::perms::owner_all);
  ChildProcess inside(installed, {"bundle"});
  EXPECT_EQ(inside.readLine(10), "com.mervanto.desktop.camera");
  EXPECT_EQ(inside.waitExit(10), 0);
}

}  // namespace
}  // namespace mervanto
