// Tests of capture on the simulated desktop: sessions delivering each camera's test
// picture at its size and rate, late pictures dropped, cameras that are unplugged,
// stop delivering or are in use, and the camera permission with its prompt.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/runtime/dispatch_queue.h"
#include "platform/simdesk/camera_file.h"
#include "platform/simdesk/camera_permission.h"
#include "platform/simdesk/desktop_file.h"
#include "platform/simdesk/sim_capture_devices.h"
#include "platform/simdesk/sim_capture_session.h"
#include "platform/simdesk/test_picture.h"
#include "test-support/test_directory.h"

namespace mervanto::simdesk {
namespace {

using namespace std::chrono_literals;

// What a delegate saw: each picture's size, mark colour, border, times.
struct Seen {
  int width = 0, height = 0;
  BgraPixel mark, corner;
  // The drop test takes handledAt minus madeAt as a picture's age, so both must be readings of the
  // same clock.
  double madeAt = 0, handledAt = 0;
};

// Carries pictures from the output queue's thread to the test thread. `pictures_` is touched only
// under `mutex_`, and record() signals `changed_` so that waitFor() wakes as soon as enough
// pictures are there.
class Recorder {
 public:
  // Reads the pixels first, then sleeps for `handlingSeconds` to play a slow delegate. A picture
  // enters `pictures_` only once its handling is over, so count() gives handled pictures, not
  // arrived ones.
  void record(const CapturedPicture& picture, double handlingSeconds = 0) {
    Seen seen;
    seen.width = picture.pixels->width();
    seen.height = picture.pixels->height();
    // One pixel inside the border falls on the camera's mark, and the last pixel on the border.
    // The far corner shows the border colour only if the picture is drawn out to its full size.
    seen.mark = pixelAt(*picture.pixels, kTestPictureBorder + 1, kTestPictureBorder + 1);
    seen.corner = pixelAt(*picture.pixels, seen.width - 1, seen.height - 1);
    seen.madeAt = picture.presentationSeconds;
    // Taken before the sleep, so it measures how long the picture waited for its turn and not how
    // long handling took.
    seen.handledAt = SystemClock().now();
    // Sleeps before taking the lock, so the test thread can still read the pictures during slow
    // handling.
    if (handlingSeconds > 0)
      std::this_thread::sleep_for(std::chrono::duration<double>(handlingSeconds));
    std::lock_guard lock(mutex_);
    pictures_.push_back(seen);
    changed_.notify_all();
  }
  // Waits at most `limit` for `count` pictures; all of them so far.
  std::vector<Seen> waitFor(size_t count, std::chrono::milliseconds limit = 5000ms) {
    std::unique_lock lock(mutex_);
    // The predicate covers pictures that came before the wait began as well as spurious wakeups.
    // On a timeout the result holds fewer than `count` pictures, so callers must check its size
    // before indexing.
    changed_.wait_for(lock, limit, [&] { return pictures_.size() >= count; });
    return pictures_;
  }
  size_t count() {
    std::lock_guard lock(mutex_);
    return pictures_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Seen> pictures_;
};

// Waits at most five seconds for `condition`.
template <typename Condition>
bool eventually(Condition condition) {
  // A steady clock keeps the limit right even if the system time is changed meanwhile.
  auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// Tests change the desktop by editing `cameras_` and calling save(), which writes the file in
// `dir_` that the devices are pointed at. The member order matters: `devices_` needs the path of
// `dir_`, and `queue_` is destroyed before the `recorder_` its handlers write to.
class SimCaptureTest : public ::testing::Test {
 protected:
  void addCamera(const std::string& uid, int width, int height, double fps) {
    SimCamera camera;
    camera.uid = uid;
    camera.name = uid;
    camera.width = width;
    camera.height = height;
    camera.fps = fps;
    cameras_.cameras.push_back(camera);
    save();
  }
  // ASSERT_TRUE works only in a function returning void, and on failure it leaves just this
  // function: the calling test goes on, marked as failed.
  void save() { ASSERT_TRUE(saveCameras(dir_.path(), cameras_)); }

  // A running session of `uid` whose pictures `recorder_` records.
  std::unique_ptr<CaptureSession> start(const std::string& uid, double handlingSeconds = 0) {
    // The same preset is asked for whatever the camera, yet the format test expects 1920x1080 and
    // 640x480 pictures too. The camera's own size has to win over the preset.
    auto session = devices_.makeSession(CaptureSessionPreset::hd1280x720);
    EXPECT_TRUE(session->addInput(uid));
    // `handlingSeconds` is captured by copy because the handler runs long after start() has
    // returned. The `true` asks for late pictures to be discarded, which the drop test relies on.
    EXPECT_TRUE(session->addVideoOutput(queue_, true, [this, handlingSeconds](const auto& picture) {
      recorder_.record(picture, handlingSeconds);
    }));
    session->startRunning();
    return session;
  }

  // No picture comes for a while: a negative check needs some time to pass.
  void expectNoMorePictures(size_t count) {
    // At 30 pictures a second about nine would come due in this time, so a session that wrongly
    // goes on is noticed.
    std::this_thread::sleep_for(300ms);
    // An empty block on the serial queue returns only after the blocks queued before it, so a
    // picture already waiting there is counted below.
    queue_.sync([] {});
    EXPECT_EQ(recorder_.count(), count);
  }

  TestDirectory dir_;
  CamerasDescription cameras_;
  SimCaptureDevices devices_{dir_.path()};
  Recorder recorder_;
  SerialQueue queue_{"feeder"};
};

struct FormatCase {
  int width, height;
  double fps;
};

class SimCaptureFormatTest : public SimCaptureTest,
                             public ::testing::WithParamInterface<FormatCase> {};

TEST_P(SimCaptureFormatTest, DeliversTheCamerasOwnPictureAtItsSizeAndRate) {
  const FormatCase& format = GetParam();
  // Listed first and with another size, so a session that took the first camera of the file
  // instead of the one asked for would fail on size and mark.
  addCamera("OTHER", 320, 240, 30);
  addCamera("CAM", format.width, format.height, format.fps);
  auto session = start("CAM");
  EXPECT_TRUE(session->isRunning());
  auto pictures = recorder_.waitFor(8);
  ASSERT_GE(pictures.size(), 8u);
  for (const Seen& seen : pictures) {
    EXPECT_EQ(seen.width, format.width);
    EXPECT_EQ(seen.height, format.height);
    EXPECT_EQ(seen.mark, cameraMarkColour("CAM"));
    EXPECT_EQ(seen.corner, kTestPictureBorderColour);
  }
  // The rate over seven intervals, with room for a loaded machine.
  double interval = (pictures[7].madeAt - pictures[0].madeAt) / 7;
  // At 30 a second the nominal 33 ms may lie between 20 and 67 ms; at 15 a second, 67 ms may lie
  // between 40 and 133 ms. A 15 fps camera wrongly run at 30 would give 33 ms and fail the lower
  // bound.
  EXPECT_GT(interval, 0.6 / format.fps);
  EXPECT_LT(interval, 2.0 / format.fps);
}

INSTANTIATE_TEST_SUITE_P(Formats, SimCaptureFormatTest,
                         ::testing::Values(FormatCase{1920, 1080, 30}, FormatCase{1280, 720, 30},
                                           FormatCase{640, 480, 15}));

TEST_F(SimCaptureTest, CamerasAreToldApartByTheirMark) {
  EXPECT_NE(cameraMarkColour("A"), cameraMarkColour("B"));
  EXPECT_EQ(cameraMarkColour("A"), cameraMarkColour("A"));
  EXPECT_EQ(cameraMarkColour("A").a, 255);
}

TEST_F(SimCaptureTest, APictureThatComesWhileTheLastIsHandledIsDropped) {
  addCamera("CAM", 640, 480, 30);
  // Handling takes 0.3 s while a picture comes due every 33 ms. If pictures were queued, the
  // second, made at 33 ms, would be handled at about 300 ms, some 0.27 s old and over the 0.2 s
  // limit below.
  auto session = start("CAM", 0.3);
  auto pictures = recorder_.waitFor(3);
  session->stopRunning();
  ASSERT_GE(pictures.size(), 3u);
  // Queued pictures would wait ever longer; fresh ones are at most a frame old.
  for (const Seen& seen : pictures)
    EXPECT_LT(seen.handledAt - seen.madeAt, 0.2);
  // The count is not part of the CaptureSession interface, hence the cast to the simulated
  // session.
  EXPECT_GT(static_cast<SimCaptureSession&>(*session).droppedLatePictures(), 0);
}

TEST_F(SimCaptureTest, NoPictureIsHandledOnceStopped) {
  addCamera("CAM", 640, 480, 60);
  auto session = start("CAM");
  ASSERT_GE(recorder_.waitFor(2).size(), 2u);
  session->stopRunning();
  EXPECT_FALSE(session->isRunning());
  // The count is read after stopRunning() has returned, so a picture handled later than that fails
  // the test.
  expectNoMorePictures(recorder_.count());
}

TEST_F(SimCaptureTest, UnpluggingEndsTheSessionAndPluggingDoesNotRestartIt) {
  addCamera("CAM", 640, 480, 30);
  auto session = start("CAM");
  ASSERT_GE(recorder_.waitFor(1).size(), 1u);
  cameras_.cameras[0].plugged = false;
  save();
  // The session learns of the unplugging only when it reads the file for its next picture, so the
  // stop has to be waited for.
  ASSERT_TRUE(eventually([&] { return !session->isRunning(); }));
  size_t count = recorder_.count();
  cameras_.cameras[0].plugged = true;
  save();
  expectNoMorePictures(count);
  EXPECT_FALSE(session->isRunning());
  // Started again by its owner, it delivers again.
  session->startRunning();
  // The input and the output added before the unplugging still hold; only startRunning() is needed
  // again.
  EXPECT_GT(recorder_.waitFor(count + 1).size(), count);
}

TEST_F(SimCaptureTest, ACameraThatStopsDeliveringKeepsTheSessionRunning) {
  addCamera("CAM", 640, 480, 30);
  auto session = start("CAM");
  ASSERT_GE(recorder_.waitFor(1).size(), 1u);
  cameras_.cameras[0].delivering = false;
  save();
  std::this_thread::sleep_for(100ms);  // a picture made before the change may still come
  queue_.sync([] {});
  // The count is taken after the queue was drained, so late pictures from before the change belong
  // to the baseline.
  expectNoMorePictures(recorder_.count());
  EXPECT_TRUE(session->isRunning());
  size_t count = recorder_.count();
  cameras_.cameras[0].delivering = true;
  save();
  // Delivery resumes without another startRunning(), unlike after unplugging.
  EXPECT_GT(recorder_.waitFor(count + 1).size(), count);
}

TEST_F(SimCaptureTest, ACameraInUseDeliversNothingUntilItIsFree) {
  addCamera("CAM", 640, 480, 30);
  // addCamera() has already saved the camera as it stands by default, so the file is written again
  // before the session starts.
  cameras_.cameras[0].inUse = true;
  save();
  auto session = start("CAM");
  EXPECT_TRUE(session->isRunning());
  // Zero rather than a count read here: not even a first picture may slip through.
  expectNoMorePictures(0);
  cameras_.cameras[0].inUse = false;
  save();
  EXPECT_GE(recorder_.waitFor(1).size(), 1u);
}

TEST_F(SimCaptureTest, OnlyAPluggedCameraOfTheFileIsAnInput) {
  addCamera("CAM", 640, 480, 30);
  addCamera("GONE", 640, 480, 30);
  cameras_.cameras[1].plugged = false;
  save();
  auto session = devices_.makeSession(CaptureSessionPreset::hd1280x720);
  EXPECT_FALSE(session->addInput("NONE"));
  // A camera that is listed but unplugged is refused like one that is not listed. Neither refusal
  // may use up the session's input, since "CAM" has to be accepted further down.
  EXPECT_FALSE(session->addInput("GONE"));
  auto handler = [this](const CapturedPicture& picture) { recorder_.record(picture); };
  ASSERT_TRUE(session->addVideoOutput(queue_, true, handler));
  // A session takes one output and, as checked below, one input; a second of either is refused and
  // the first stays in use.
  EXPECT_FALSE(session->addVideoOutput(queue_, true, handler));
  // Starting without an input leaves the session stopped, and adding the input later does not
  // start it: startRunning() has to be called again.
  session->startRunning();
  EXPECT_FALSE(session->isRunning());  // no input
  ASSERT_TRUE(session->addInput("CAM"));
  EXPECT_FALSE(session->addInput("CAM"));
  session->startRunning();
  EXPECT_TRUE(session->isRunning());
  EXPECT_GE(recorder_.waitFor(1).size(), 1u);
}

// The camera permission: what the file says, what a request does to it.
struct PermissionCase {
  // Becomes the suffix of the test's name, so it must be unique and made of letters and digits
  // only.
  const char* name;
  // The permissions file's text.
  const char* permissions;
  CaptureAuthorizationStatus before;
  // The request's answer; nothing: it stays open.
  std::optional<bool> answer;
  CaptureAuthorizationStatus after;
};

class SimCameraPermissionTest : public ::testing::TestWithParam<PermissionCase> {
 protected:
  TestDirectory dir_;
};

TEST_P(SimCameraPermissionTest, StatusAndRequest) {
  const PermissionCase& c = GetParam();
  ASSERT_TRUE(writeFileAtomically(dir_.file(kPermissionsFile), c.permissions));
  // Kept to compare with the file at the end, as parsed contents rather than text.
  auto before = loadPermissions(dir_.path(), nullptr);
  ASSERT_TRUE(before);
  // Declared before the devices, which may still hold the completion.
  std::mutex mutex;
  std::condition_variable answered;
  std::optional<bool> answer;
  SimCaptureDevices devices(dir_.path());
  EXPECT_EQ(devices.authorizationStatus(), c.before);

  devices.requestAccess([&](bool granted) {
    std::lock_guard lock(mutex);
    answer = granted;
    answered.notify_all();
  });
  {
    std::unique_lock lock(mutex);
    // When no answer is expected the wait can only run out, so it is kept to 400 ms. The long
    // limit costs nothing otherwise, because the wait ends with the answer.
    answered.wait_for(lock, c.answer ? 5000ms : 400ms, [&] { return answer.has_value(); });
    EXPECT_EQ(answer, c.answer);
  }
  EXPECT_EQ(devices.authorizationStatus(), c.after);
  // Only an undetermined permission whose prompt gets an answer may change the file.
  // "RestrictedIsNotAsked" has a "grant" waiting in it, for example, and must still leave it
  // alone.
  if (c.before != CaptureAuthorizationStatus::notDetermined || !c.answer) {
    // No prompt answered: the file is as it was.
    EXPECT_EQ(loadPermissions(dir_.path(), nullptr), before);
  }
}

using Status = CaptureAuthorizationStatus;
// Where the permission is already decided and a prompt answer is given, that answer contradicts
// the expected result. A prompt shown by mistake would then give a different result: "Granted"
// comes with "deny", "DeniedIsNotAskedAgain" with "grant".
INSTANTIATE_TEST_SUITE_P(
    Cases, SimCameraPermissionTest,
    ::testing::Values(
        PermissionCase{"NotListed", "{}", Status::authorized, true, Status::authorized},
        PermissionCase{"TrueIsGranted", R"({"camera": true})", Status::authorized, true,
                       Status::authorized},
        PermissionCase{"FalseIsDenied", R"({"camera": false, "cameraPrompt": "grant"})",
                       Status::denied, false, Status::denied},
        PermissionCase{"Granted", R"({"camera": "granted", "cameraPrompt": "deny"})",
                       Status::authorized, true, Status::authorized},
        PermissionCase{"DeniedIsNotAskedAgain", R"({"camera": "denied", "cameraPrompt": "grant"})",
                       Status::denied, false, Status::denied},
        PermissionCase{"RestrictedIsNotAsked",
                       R"({"camera": "restricted", "cameraPrompt": "grant"})", Status::restricted,
                       false, Status::restricted},
        PermissionCase{"UndeterminedAndGranted",
                       R"({"camera": "undetermined", "cameraPrompt": "grant"})",
                       Status::notDetermined, true, Status::authorized},
        PermissionCase{"UndeterminedAndDenied",
                       R"({"camera": "undetermined", "cameraPrompt": "deny"})",
                       Status::notDetermined, false, Status::denied},
        PermissionCase{"UndeterminedAndIgnored",
                       R"({"camera": "undetermined", "cameraPrompt": "ignore"})",
                       Status::notDetermined, std::nullopt, Status::notDetermined},
        PermissionCase{"UndeterminedWithoutAnAnswer", R"({"camera": "undetermined"})",
                       Status::notDetermined, std::nullopt, Status::notDetermined}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST(SimCameraPermissionPromptTest, AnOpenPromptTakesAnAnswerGivenLater) {
  TestDirectory dir;
  Permissions permissions;
  // Undetermined and without a prompt answer, so the request below stays open until the file is
  // saved again.
  permissions.words[kCameraPermission] = "undetermined";
  ASSERT_TRUE(savePermissions(dir.path(), permissions));
  std::mutex mutex;
  std::condition_variable answered;
  std::optional<bool> answer;
  SimCaptureDevices devices(dir.path());
  devices.requestAccess([&](bool granted) {
    std::lock_guard lock(mutex);
    answer = granted;
    answered.notify_all();
  });
  // Written after the request was made, so the open prompt has to notice the change of the file by
  // itself.
  permissions.words[kCameraPromptAnswer] = "deny";
  ASSERT_TRUE(savePermissions(dir.path(), permissions));
  std::unique_lock lock(mutex);
  // The predicate also covers an answer that arrived before this wait began.
  answered.wait_for(lock, 5s, [&] { return answer.has_value(); });
  EXPECT_EQ(answer, false);
  // The answer is recorded as well as reported: the status no longer says undetermined.
  EXPECT_EQ(devices.authorizationStatus(), Status::denied);
}

TEST(SimCameraPermissionFileTest, RefusesWordsItDoesNotKnow) {
  std::string error;
  EXPECT_FALSE(parsePermissions(R"({"camera": "maybe"})", &error));
  // The message has to name the offending key, so that whoever edits the file can find it.
  EXPECT_NE(error.find("permissions.camera"), std::string::npos) << error;
  EXPECT_FALSE(parsePermissions(R"({"cameraPrompt": "later"})", &error));
  EXPECT_NE(error.find("permissions.cameraPrompt"), std::string::npos) << error;
  // "granted" is a word of the camera permission; under "accessibility" it is refused.
  EXPECT_FALSE(parsePermissions(R"({"accessibility": "granted"})", &error));
  auto parsed = parsePermissions(R"({"camera": "restricted", "cameraPrompt": "ignore"})", &error);
  ASSERT_TRUE(parsed) << error;
  // Writing and reading again must give an equal value, which shows that both words survive the
  // file.
  EXPECT_EQ(parsePermissions(serializePermissions(*parsed), &error), parsed);
}

}  // namespace
}  // namespace mervanto::simdesk
