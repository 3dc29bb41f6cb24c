// Tests of cameras.json: what parses and what is refused, the default transports,
// and saving and loading again.
#include "platform/simdesk/camera_file.h"

#include <gtest/gtest.h>

#include "platform/audio_types.h"
#include "test-support/test_directory.h"

namespace mervanto::simdesk {
namespace {

// Checks cameras.json parsing in two ways: a table of small texts that parse or fail with a
// telling error, and one full text whose fields are read back singly. A last test saves a
// description to a temporary directory and loads it again. The table drives one parameterised
// test, so a new rule needs just another ParseCase.
struct ParseCase {
  const char* name;
  const char* text;
  // Part of the error text; empty when the text parses.
  const char* error;
};

// An empty fixture that ties the ParseCase parameter to TEST_P and to the suite instantiated
// below.
class CameraFileParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(CameraFileParseTest, ParsesOrNamesTheFault) {
  std::string error;
  auto cameras = parseCameras(GetParam().text, &error);
  // Converted to std::string because the field is a plain pointer, and comparing it with "" would
  // compare addresses.
  if (std::string(GetParam().error).empty()) {
    EXPECT_TRUE(cameras) << error;
  } else {
    EXPECT_FALSE(cameras);
    // Looks for a fragment, such as the path "cameras[0].uid", so the rest of the message can be
    // reworded without breaking the case.
    EXPECT_NE(error.find(GetParam().error), std::string::npos) << error;
  }
}

// Each case's name becomes the suffix of its test name, so names must be unique and made of
// letters, digits or underscores. Most refused texts hold a single fault in the first camera,
// hence the index 0 in the expected paths; UidTwice needs two cameras, since each is valid alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, CameraFileParseTest,
    ::testing::Values(
        ParseCase{"Empty", R"({})", ""}, ParseCase{"Minimal", R"({"cameras": [{"uid": "A"}]})", ""},
        ParseCase{"NotJson", R"({"cameras": )", "not valid JSON"},
        ParseCase{"NotAnObject", R"([])", "must be an object"},
        ParseCase{"CameraNotAnObject", R"({"cameras": [1]})", "cameras[0]"},
        ParseCase{"MissingUid", R"({"cameras": [{"name": "Cam"}]})", "cameras[0].uid"},
        ParseCase{"EmptyUid", R"({"cameras": [{"uid": ""}]})", "cameras[0].uid"},
        ParseCase{"UidTwice", R"({"cameras": [{"uid": "A"}, {"uid": "A"}]})", "appears twice"},
        ParseCase{"UnknownType", R"({"cameras": [{"uid": "A", "type": "webcam"}]})",
                  "cameras[0].type"},
        ParseCase{"ShortTransport", R"({"cameras": [{"uid": "A", "transport": "usb"}]})",
                  "four characters"},
        ParseCase{"InUseNotBoolean", R"({"cameras": [{"uid": "A", "inUse": 1}]})",
                  "cameras[0].inUse"},
        ParseCase{"FailureOfUnknownProperty",
                  R"({"cameras": [{"uid": "A", "failures": {"abcd": 5}}]})", "abcd"},
        ParseCase{"FailureWithStatusZero",
                  R"({"cameras": [{"uid": "A", "failures": {"muid": 0}}]})", "non-zero"},
        ParseCase{"ListStatusNotInteger", R"({"listStatus": "bad"})", "listStatus"},
        ParseCase{"WidthZero", R"({"cameras": [{"uid": "A", "width": 0}]})", "cameras[0].width"},
        ParseCase{"HeightNotInteger", R"({"cameras": [{"uid": "A", "height": 7.5}]})",
                  "cameras[0].height"},
        ParseCase{"FpsZero", R"({"cameras": [{"uid": "A", "fps": 0}]})", "cameras[0].fps"},
        ParseCase{"DeliveringNotBoolean", R"({"cameras": [{"uid": "A", "delivering": "no"}]})",
                  "cameras[0].delivering"}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST(CameraFileTest, ReadsEveryFieldAndDefaults) {
  std::string error;
  auto cameras = parseCameras(R"({"listStatus": 7, "cameras": [
      {"uid": "B", "name": "FaceTime HD Camera", "type": "builtIn", "modelUID": "M",
       "transport": "bltn", "inUse": true, "plugged": false, "failures": {"gone": -50},
       "width": 640, "height": 480, "fps": 15, "delivering": false},
      {"uid": "E"}, {"uid": "P", "type": "continuity"}, {"uid": "I", "type": "builtIn"}]})",
                              &error);
  ASSERT_TRUE(cameras) << error;
  EXPECT_EQ(cameras->listStatus, 7);
  // Asserted rather than expected, because the lines below index up to the fourth camera.
  ASSERT_EQ(cameras->cameras.size(), 4u);
  const SimCamera& builtIn = cameras->cameras[0];
  EXPECT_EQ(builtIn.name, "FaceTime HD Camera");
  EXPECT_EQ(builtIn.type, CaptureDeviceType::builtInWideAngleCamera);
  EXPECT_EQ(builtIn.modelUID, "M");
  EXPECT_TRUE(builtIn.inUse);
  EXPECT_FALSE(builtIn.plugged);
  // A negative status must keep its sign.
  EXPECT_EQ(builtIn.failures, (std::map<std::string, int32_t>{{"gone", -50}}));
  EXPECT_EQ(builtIn.width, 640);
  EXPECT_EQ(builtIn.height, 480);
  EXPECT_EQ(builtIn.fps, 15);
  EXPECT_FALSE(builtIn.delivering);
  const SimCamera& external = cameras->cameras[1];
  EXPECT_EQ(external.type, CaptureDeviceType::external);
  // Absent must stay distinct from an empty string.
  EXPECT_EQ(external.modelUID, std::nullopt);
  EXPECT_TRUE(external.plugged);
  EXPECT_FALSE(external.inUse);
  EXPECT_EQ(external.width, 1280);
  EXPECT_EQ(external.height, 720);
  EXPECT_EQ(external.fps, 30);
  EXPECT_TRUE(external.delivering);
  EXPECT_EQ(external.transportType(), fourCharCode("usb "));
  EXPECT_EQ(cameras->cameras[2].transportType(), fourCharCode("wlss"));
  EXPECT_EQ(cameras->cameras[3].transportType(), fourCharCode("bltn"));
}

TEST(CameraFileTest, SavesAndLoadsTheSame) {
  TestDirectory dir;
  std::string error;
  // Nothing has been saved yet, so this covers the missing file, which must give an empty
  // description and not an error.
  auto missing = loadCameras(dir.path(), &error);
  ASSERT_TRUE(missing);
  EXPECT_TRUE(missing->cameras.empty());

  CamerasDescription cameras;
  // Any value but 0 will do here, as 0 is left out of the file and would not test the writing.
  cameras.listStatus = -1;
  SimCamera camera;
  camera.uid = "0x1420000";
  camera.name = "Brio";
  camera.modelUID = "Brio-model";
  // The code ends in a space, which has to survive as text in the file, or loading would refuse it
  // as three characters.
  camera.transport = fourCharCode("usb ");
  camera.inUse = true;
  camera.failures["lnam"] = 3;
  camera.width = 1920;
  camera.height = 1080;
  camera.fps = 24;
  camera.delivering = false;
  cameras.cameras.push_back(camera);
  // The second camera leaves model, transport and failures unset, to check that absent members
  // come back absent. Its empty name is written and read as "".
  SimCamera phone;
  phone.uid = "X";
  phone.type = CaptureDeviceType::continuityCamera;
  phone.plugged = false;
  cameras.cameras.push_back(phone);
  ASSERT_TRUE(saveCameras(dir.path(), cameras));
  // Compares the optional with the description itself: an empty optional equals no value, so a
  // failed load is caught here too and its error printed.
  EXPECT_EQ(loadCameras(dir.path(), &error), cameras) << error;
}

}  // namespace
}  // namespace mervanto::simdesk
