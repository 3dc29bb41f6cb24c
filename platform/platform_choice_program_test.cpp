// Every program chooses its platform from MERVANTO_PLATFORM before anything else:
// started as the host starts them, with each value of the variable.
#include <stdlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "platform/simdesk/desktop_file.h"
#include "test-support/process_harness.h"
#include "test-support/test_directory.h"

namespace mervanto {
namespace {

// Generous: the sanitizer build is slow and the machine may be busy.
constexpr double kWait = 20;

struct Program {
  const char* name;
  const char* path;
  std::vector<std::string> arguments;
};

const std::vector<Program>& programs() {
  static const std::vector<Program> all{
      {"Parleyscope", PARLEYSCOPE_PATH, {}},
      {"Voicewatch", VOICEWATCH_PATH, {}},
      {"Panespotter", PANESPOTTER_PATH, {}},
      {"MervantoLens", MERVANTOLENS_PATH, {"--camera-status"}},
      {"MervantoLens", MERVANTOLENS_PATH, {}},
      {"MervantoLensExtension", MERVANTOLENSEXTENSION_PATH, {}},
      {"Soundsiphon", SOUNDSIPHON_PATH, {"--status"}},
      {"Soundsiphon", SOUNDSIPHON_PATH, {}},
  };
  return all;
}

size_t lineCount(const std::string& text) {
  return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

class PlatformChoiceProgramTest : public testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("MERVANTO_PLATFORM");
    ASSERT_TRUE(simdesk::createEmptyDesktop(desk.path()));
  }

  struct Run {
    std::optional<int> status;
    std::string output;
    std::string error;
  };

  // Runs `program` with MERVANTO_PLATFORM set to `platform` (unset when null), its
  // input open, to its exit.
  Run run(const Program& program, const char* platform,
          std::map<std::string, std::string> environment = {}) {
    environment["MERVANTO_SIMDESK"] = desk.path();
    if (platform != nullptr) environment["MERVANTO_PLATFORM"] = platform;
    ChildProcess child(program.path, program.arguments, environment);
    Run result;
    result.status = child.waitExit(kWait);
    result.output = child.readToEnd(1);
    result.error = child.errorOutput();
    return result;
  }

  TestDirectory desk;
};

TEST_F(PlatformChoiceProgramTest, AnyOtherValueStopsEveryProgramWithOneLine) {
  for (const char* value : {"macos", "Linux", "simdesk ", "linux\n", "1"}) {
    for (const Program& program : programs()) {
      SCOPED_TRACE(std::string(program.name) + " with \"" + value + "\"");
      Run result = run(program, value);
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(result.output, "");
      EXPECT_EQ(lineCount(result.error), 1u) << result.error;
      EXPECT_TRUE(result.error.ends_with("\n")) << result.error;
      EXPECT_NE(result.error.find("MERVANTO_PLATFORM"), std::string::npos) << result.error;
    }
  }
}

// Services without a Linux implementation are not faked: one line, and the status
// by which the program's protocol reports that failure.
TEST_F(PlatformChoiceProgramTest, ProgramsWithoutLinuxServicesSaySoAndFail) {
  struct Case {
    const char* name;
    const char* path;
    std::vector<std::string> arguments;
    int status;
  };
  const Case cases[] = {
      {"MervantoLens", MERVANTOLENS_PATH, {"--extension-status"}, 3},
      {"MervantoLens", MERVANTOLENS_PATH, {"--install-extension"}, 1},
      {"MervantoLens", MERVANTOLENS_PATH, {"--update-extension"}, 1},
      {"MervantoLens", MERVANTOLENS_PATH, {"--camera-status"}, 1},
      {"MervantoLens", MERVANTOLENS_PATH, {"--request-camera"}, 1},
      {"MervantoLens", MERVANTOLENS_PATH, {}, 1},
      {"MervantoLensExtension", MERVANTOLENSEXTENSION_PATH, {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + (c.arguments.empty() ? "" : c.arguments[0]));
    Run result = run({c.name, c.path, c.arguments}, "linux");
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.output, "");
    EXPECT_TRUE(result.error.starts_with(std::string(c.name) + ": ")) << result.error;
    EXPECT_EQ(lineCount(result.error), 1u) << result.error;
    EXPECT_NE(result.error.find("is not available on Linux yet\n"), std::string::npos)
        << result.error;
  }
  // An unrecognised command line stays silent, as on every platform.
  Run unrecognised = run({"MervantoLens", MERVANTOLENS_PATH, {"--bogus"}}, "linux");
  EXPECT_EQ(unrecognised.status, 1);
  EXPECT_EQ(unrecognised.error, "");
}

// The monitor reads the accessibility bus on Linux; without one it stops as it does
// without the Accessibility permission.
TEST_F(PlatformChoiceProgramTest, ParleyscopeWithoutAnAccessibilityBusStopsAsWithoutPermission) {
  Run result = run({"Parleyscope", PARLEYSCOPE_PATH, {}}, "linux",
                   {{"AT_SPI_BUS_ADDRESS", "unix:path=/nonexistent/mervanto-accessibility-bus"}});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(result.error, "Accessibility permission is required\n");
}

// Unset, empty and "simdesk" all run on the simulated desktop of MERVANTO_SIMDESK.
TEST_F(PlatformChoiceProgramTest, SimdeskUnsetAndEmptyKeepTheSimulatedDesktop) {
  // The empty desktop grants every permission; a denied camera tells that the
  // programs read this desktop.
  auto permissions = simdesk::loadPermissions(desk.path(), nullptr);
  ASSERT_TRUE(permissions);
  permissions->values[simdesk::kCameraPermission] = false;
  ASSERT_TRUE(simdesk::savePermissions(desk.path(), *permissions));
  for (const char* value : {static_cast<const char*>(nullptr), "", "simdesk"}) {
    SCOPED_TRACE(value ? std::string("\"") + value + "\"" : std::string("unset"));
    Run status = run({"Soundsiphon", SOUNDSIPHON_PATH, {"--status"}}, value);
    EXPECT_EQ(status.status, 0);
    EXPECT_EQ(status.error, "");
    Run camera = run({"MervantoLens", MERVANTOLENS_PATH, {"--camera-status"}}, value);
    EXPECT_EQ(camera.status, 1) << camera.error;
    EXPECT_EQ(camera.output, "");

    std::map<std::string, std::string> environment{{"MERVANTO_SIMDESK", desk.path()}};
    if (value != nullptr) environment["MERVANTO_PLATFORM"] = value;
    ChildProcess voicewatch(VOICEWATCH_PATH, {}, environment);
    EXPECT_EQ(voicewatch.readLine(kWait), R"({"active":[]})");
    voicewatch.closeInput();
    EXPECT_EQ(voicewatch.waitExit(kWait), 0);
  }
}

}  // namespace
}  // namespace mervanto
