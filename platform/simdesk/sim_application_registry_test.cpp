// Tests of the simulated desktop's application registry: the file, and where it
// finds an application's bundle and executable.
#include "platform/simdesk/sim_application_registry.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "test-support/test_directory.h"

namespace mervanto::simdesk {
namespace {

namespace fs = std::filesystem;

constexpr char kHelper[] = "com.mervanto.desktop.camera";

class SimApplicationRegistryTest : public ::testing::Test {
 protected:
  // A bundle with its information file; answers its path.
  std::string makeBundle(const std::string& relative, const std::string& info) {
    std::string bundle = root_ + "/" + relative;
    fs::create_directories(bundle + "/Contents/MacOS");
    EXPECT_TRUE(writeFileAtomically(bundle + "/Contents/Info.json", info));
    return bundle;
  }
  void registerBundle(const std::string& identifier, const std::string& path) {
    auto applications = loadRegisteredApplications(dir_.path(), nullptr).value();
    applications.bundles[identifier] = path;
    ASSERT_TRUE(saveRegisteredApplications(dir_.path(), applications));
  }

  TestDirectory dir_;
  std::string root_ = fs::canonical(dir_.path()).string();
  SimApplicationRegistry registry_{dir_.path()};
};

TEST_F(SimApplicationRegistryTest, FindsTheRegisteredBundleAndItsExecutable) {
  EXPECT_FALSE(registry_.applicationBundle(kHelper)) << "nothing registered";
  std::string bundle = makeBundle(
      "Applications/MervantoLens.app",
      R"({"CFBundleIdentifier": "com.mervanto.desktop.camera", "CFBundleExecutable": "MervantoLens"})");
  registerBundle(kHelper, bundle);
  auto found = registry_.applicationBundle(kHelper);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->bundlePath, bundle);
  EXPECT_EQ(found->bundleIdentifier, kHelper);
  EXPECT_EQ(bundleExecutablePath(*found), bundle + "/Contents/MacOS/MervantoLens");
  EXPECT_FALSE(registry_.applicationBundle("com.mervanto.desktop.camera.beta"));
}

// The kernel names executables by their resolved paths, and so does the registry.
TEST_F(SimApplicationRegistryTest, ResolvesLinksInTheRegisteredPath) {
  std::string bundle = makeBundle("Real/MervantoLens.app",
                                  R"({"CFBundleIdentifier": "com.mervanto.desktop.camera"})");
  fs::create_directory_symlink(root_ + "/Real", root_ + "/Link");
  registerBundle(kHelper, root_ + "/Link/./MervantoLens.app");
  auto found = registry_.applicationBundle(kHelper);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->bundlePath, bundle);
}

TEST_F(SimApplicationRegistryTest, AnswersNothingForABundleThatIsNotTheRegisteredApplication) {
  // Gone since it was registered.
  registerBundle(kHelper, root_ + "/Gone.app");
  EXPECT_FALSE(registry_.applicationBundle(kHelper));
  // Without an information file.
  fs::create_directories(root_ + "/Bare.app/Contents");
  registerBundle(kHelper, root_ + "/Bare.app");
  EXPECT_FALSE(registry_.applicationBundle(kHelper));
  // Its information file names another application.
  registerBundle(kHelper, makeBundle("Other.app", R"({"CFBundleIdentifier": "com.other"})"));
  EXPECT_FALSE(registry_.applicationBundle(kHelper));
}

TEST_F(SimApplicationRegistryTest, AMalformedFileRegistersNothing) {
  std::string bundle =
      makeBundle("MervantoLens.app", R"({"CFBundleIdentifier": "com.mervanto.desktop.camera"})");
  const std::vector<std::string> malformed = {
      "not json",
      "[]",
      R"({"applications": []})",
      R"({"applications": {"com.mervanto.desktop.camera": 7}})",
      R"({"applications": {"com.mervanto.desktop.camera": "relative/MervantoLens.app"}})",
      R"({"applications": {"": ")" + bundle + R"("}})"};
  for (const std::string& text : malformed) {
    SCOPED_TRACE(text);
    ASSERT_TRUE(writeFileAtomically(dir_.file(kApplicationsFile), text));
    EXPECT_FALSE(parseRegisteredApplications(text));
    std::string error;
    EXPECT_FALSE(loadRegisteredApplications(dir_.path(), &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(registry_.applicationBundle(kHelper));
  }
  // A link in the file's place is not followed: nothing is registered.
  std::string real = dir_.file("real.json");
  ASSERT_TRUE(writeFileAtomically(
      real, serializeRegisteredApplications(RegisteredApplications{{{kHelper, bundle}}})));
  fs::remove(dir_.file(kApplicationsFile));
  fs::create_symlink(real, dir_.file(kApplicationsFile));
  EXPECT_FALSE(registry_.applicationBundle(kHelper));
}

TEST_F(SimApplicationRegistryTest, TheFileRoundTrips) {
  RegisteredApplications applications{{{kHelper, "/A/MervantoLens.app"}, {"com.b", "/B.app"}}};
  EXPECT_EQ(parseRegisteredApplications(serializeRegisteredApplications(applications)),
            applications);
  EXPECT_EQ(parseRegisteredApplications("{}"), RegisteredApplications{});
}

}  // namespace
}  // namespace mervanto::simdesk
