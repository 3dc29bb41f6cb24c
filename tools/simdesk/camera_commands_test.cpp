// Tests of the simdesk tool's camera commands: the installed bundle layout and its
// signatures, the camera faults, pushing frames as a chosen executable into a sink
// that admits by executable, and a video-call app reading a broadcasting source.
#include "tools/simdesk/camera_commands.h"

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <thread>

#include <cairo.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/bundles.h"
#include "platform/simdesk/camera_faults.h"
#include "platform/simdesk/camera_file.h"
#include "platform/simdesk/sim_application_registry.h"
#include "platform/simdesk/sim_camera_extension_host.h"
#include "platform/simdesk/sim_code_signing.h"
#include "test-support/camera_fixture.h"
#include "test-support/fake_clock.h"
#include "test-support/process_harness.h"
#include "test-support/test_directory.h"
#include "tools/simdesk/tool_commands.h"

namespace mervanto::simdesk {
namespace {

namespace fs = std::filesystem;

// Whether `client` runs the executable at `path`.
bool runsExecutable(const ClientRef& client, const std::string& path) {
  std::error_code error;
  auto exe = fs::read_symlink("/proc/" + std::to_string(client->pid()) + "/exe", error);
  return exe.string() == path;
}

class CameraCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    desk_ = dir_.file("desk");
    ASSERT_EQ(run({"create"}), kToolOk) << err_.str();
  }
  int run(std::vector<std::string> command) {
    out_.str("");
    err_.str("");
    return runToolCommand(desk_, command, clock_, out_, err_);
  }
  // Publishes "Desk Camera" with a source and a sink stream.
  void publishCamera() {
    host_ = std::make_unique<SimCameraExtensionHost>(desk_);
    provider_ = host_->makeProvider(providerSource_);
    device_ = host_->makeDevice("Desk Camera", Uuid::random(), "", deviceSource_);
    source_ = host_->makeStream("Desk Camera Video", randomUuidString(),
                                mervanto::StreamDirection::source, StreamClockType::hostTime,
                                streamSource_);
    sink_ =
        host_->makeStream("Desk Camera Sink", randomUuidString(), mervanto::StreamDirection::sink,
                          StreamClockType::hostTime, streamSource_);
    ASSERT_FALSE(device_->addStream(source_));
    ASSERT_FALSE(device_->addStream(sink_));
    ASSERT_FALSE(provider_->addDevice(device_));
  }

  TestDirectory dir_;
  std::string desk_;
  FakeClock clock_;
  std::ostringstream out_;
  std::ostringstream err_;
  std::atomic<int> consumed_{0};
  // Admits only clients running the executable a test names.
  AdmittingStreamSource streamSource_{false};
  OpenProviderSource providerSource_;
  PlainDeviceSource deviceSource_;
  std::unique_ptr<SimCameraExtensionHost> host_;
  std::shared_ptr<CameraExtensionProvider> provider_;
  std::shared_ptr<CameraExtensionDevice> device_;
  std::shared_ptr<CameraExtensionStream> source_;
  std::shared_ptr<CameraExtensionStream> sink_;
};

TEST_F(CameraCommandsTest, InstallsTheCameraPairIntoBundlesAndSignsThem) {
  std::string into = dir_.file("Applications");
  ASSERT_EQ(run({"install-camera-pair", "--into", into, "--helper", SIMDESK_PATH, "--extension",
                 SIMDESK_PATH, "--version", "2.1", "--build", "210"}),
            kToolOk)
      << err_.str();
  std::string app = fs::canonical(into).string() + "/MervantoLens.app";
  std::string helper = app + "/Contents/MacOS/MervantoLens";
  std::string extension = app +
                          "/Contents/Library/SystemExtensions/"
                          "com.mervanto.desktop.camera.extension.systemextension/Contents/MacOS/"
                          "MervantoLensExtension";
  EXPECT_EQ(out_.str(), helper + "\n" + extension + "\n");
  // Copies, not links: the kernel names a running program by its own file.
  EXPECT_FALSE(fs::is_symlink(helper));
  EXPECT_EQ(fs::file_size(helper), fs::file_size(SIMDESK_PATH));

  auto helperBundle = bundleOfExecutable(helper);
  ASSERT_TRUE(helperBundle);
  EXPECT_EQ(helperBundle->bundlePath, app);
  EXPECT_EQ(helperBundle->bundleIdentifier, "com.mervanto.desktop.camera");
  EXPECT_EQ(helperBundle->shortVersion, "2.1");
  EXPECT_EQ(helperBundle->build, "210");
  EXPECT_EQ(helperBundle->executableName, "MervantoLens");
  auto extensionBundle = bundleOfExecutable(extension);
  ASSERT_TRUE(extensionBundle);
  EXPECT_EQ(extensionBundle->bundleIdentifier, "com.mervanto.desktop.camera.extension");
  EXPECT_EQ(extensionBundle->executableName, "MervantoLensExtension");

  // The application registry finds the helper where it was installed.
  SimApplicationRegistry applications(desk_);
  auto registered = applications.applicationBundle("com.mervanto.desktop.camera");
  ASSERT_TRUE(registered);
  EXPECT_EQ(registered->bundlePath, app);
  EXPECT_EQ(bundleExecutablePath(*registered), helper);

  std::string error;
  auto registry = loadSigningRegistry(desk_, &error);
  ASSERT_TRUE(registry) << error;
  ASSERT_EQ(registry->executables.count(helper), 1u);
  const auto& identity = registry->executables.at(helper).identity;
  EXPECT_EQ(identity.identifier, "com.mervanto.desktop.camera");
  EXPECT_EQ(identity.teamIdentifier, "M7RV4NT0QX");
  EXPECT_EQ(identity.anchor, SigningAnchor::appleGeneric);
  EXPECT_EQ(registry->executables.at(extension).identity.identifier,
            "com.mervanto.desktop.camera.extension");

  // Unsigned, under another identifier: laid out, not signed.
  ASSERT_EQ(run({"install-camera-pair", "--into", dir_.file("Other"), "--identifier", "com.ex.cam",
                 "--helper", SIMDESK_PATH, "--unsigned"}),
            kToolOk);
  std::string other =
      fs::canonical(dir_.file("Other")).string() + "/MervantoLens.app/Contents/MacOS/MervantoLens";
  EXPECT_EQ(bundleOfExecutable(other)->bundleIdentifier, "com.ex.cam");
  EXPECT_EQ(loadSigningRegistry(desk_, &error)->executables.count(other), 0u);
  // Registered all the same: being installed is not being signed.
  EXPECT_EQ(bundleExecutablePath(*applications.applicationBundle("com.ex.cam")), other);
  EXPECT_EQ(bundleExecutablePath(*applications.applicationBundle("com.mervanto.desktop.camera")),
            helper);
  EXPECT_EQ(run({"install-camera-pair", "--helper", SIMDESK_PATH}), kToolUsage);
}

TEST_F(CameraCommandsTest, RegistersAndUnregistersApplications) {
  SimApplicationRegistry applications(desk_);
  ASSERT_EQ(run({"install-camera-pair", "--into", dir_.file("A")}), kToolOk) << err_.str();
  ASSERT_EQ(run({"install-camera-pair", "--into", dir_.file("B")}), kToolOk) << err_.str();
  std::string a = fs::canonical(dir_.file("A")).string() + "/MervantoLens.app";
  std::string b = fs::canonical(dir_.file("B")).string() + "/MervantoLens.app";
  // The last installation is the one the registry knows.
  EXPECT_EQ(applications.applicationBundle("com.mervanto.desktop.camera")->bundlePath, b);
  ASSERT_EQ(run({"register-app", a}), kToolOk) << err_.str();
  EXPECT_EQ(applications.applicationBundle("com.mervanto.desktop.camera")->bundlePath, a);
  EXPECT_EQ(loadRegisteredApplications(desk_, nullptr)->bundles,
            (std::map<std::string, std::string>{{"com.mervanto.desktop.camera", a}}));

  ASSERT_EQ(run({"unregister-app", "com.mervanto.desktop.camera"}), kToolOk);
  EXPECT_FALSE(applications.applicationBundle("com.mervanto.desktop.camera"));
  EXPECT_EQ(run({"register-app", dir_.file("nothing-here")}), kToolFailed);
  EXPECT_EQ(run({"register-app", dir_.path()}), kToolFailed);
  EXPECT_EQ(run({"register-app"}), kToolUsage);
  EXPECT_EQ(run({"unregister-app", "x", "y"}), kToolUsage);
}

TEST_F(CameraCommandsTest, CameraFaultsAreSetAndCleared) {
  ASSERT_EQ(run({"camera-fault", "refuse-add", "Desk Camera"}), kToolOk);
  ASSERT_EQ(run({"camera-fault", "refuse-remove", "C140F474-7521-5AE9-8756-9D11406E72B3"}),
            kToolOk);
  EXPECT_EQ(loadCameraFaults(desk_),
            (CameraFaults{{"Desk Camera"}, {"C140F474-7521-5AE9-8756-9D11406E72B3"}}));
  ASSERT_EQ(run({"camera-fault", "clear"}), kToolOk);
  EXPECT_EQ(loadCameraFaults(desk_), CameraFaults{});
  EXPECT_EQ(run({"camera-fault", "refuse"}), kToolUsage);
}

TEST_F(CameraCommandsTest, PhysicalCamerasAreAddedChangedListedAndRemoved) {
  ASSERT_EQ(run({"add-camera", "USB-1", "--name", "Brio", "--model", "Brio-model", "--transport",
                 "usb "}),
            kToolOk)
      << err_.str();
  ASSERT_EQ(run({"add-camera", "BUILTIN", "--name", "FaceTime HD Camera", "--type", "builtIn"}),
            kToolOk);
  ASSERT_EQ(run({"camera", "USB-1", "in-use"}), kToolOk);
  ASSERT_EQ(run({"camera", "BUILTIN", "unplug"}), kToolOk);
  std::string error;
  auto cameras = loadCameras(desk_, &error);
  ASSERT_TRUE(cameras) << error;
  ASSERT_EQ(cameras->cameras.size(), 2u);
  const SimCamera& brio = cameras->cameras[0];
  EXPECT_EQ(brio.name, "Brio");
  EXPECT_EQ(brio.type, CaptureDeviceType::external);
  EXPECT_EQ(brio.modelUID, "Brio-model");
  EXPECT_EQ(brio.transportType(), 0x75736220u);
  EXPECT_TRUE(brio.inUse);
  EXPECT_TRUE(brio.plugged);
  EXPECT_EQ(cameras->cameras[1].type, CaptureDeviceType::builtInWideAngleCamera);
  EXPECT_FALSE(cameras->cameras[1].plugged);

  ASSERT_EQ(run({"camera-list"}), kToolOk);
  EXPECT_EQ(out_.str(), serializeCameras(*cameras));

  ASSERT_EQ(run({"camera", "USB-1", "idle"}), kToolOk);
  ASSERT_EQ(run({"camera", "BUILTIN", "plug"}), kToolOk);
  ASSERT_EQ(run({"camera", "USB-1", "remove"}), kToolOk);
  cameras = loadCameras(desk_, &error);
  ASSERT_TRUE(cameras);
  ASSERT_EQ(cameras->cameras.size(), 1u);
  EXPECT_EQ(cameras->cameras[0].uid, "BUILTIN");
  EXPECT_TRUE(cameras->cameras[0].plugged);

  EXPECT_EQ(run({"add-camera", "BUILTIN", "--name", "Again"}), kToolFailed);
  EXPECT_EQ(run({"camera", "NONE", "plug"}), kToolFailed);
  EXPECT_EQ(run({"add-camera", "X"}), kToolUsage);
  EXPECT_EQ(run({"add-camera", "X", "--name", "N", "--type", "webcam"}), kToolUsage);
  EXPECT_EQ(run({"add-camera", "X", "--name", "N", "--transport", "usb"}), kToolUsage);
  EXPECT_EQ(run({"camera", "BUILTIN", "explode"}), kToolUsage);
  EXPECT_EQ(run({"camera-list", "extra"}), kToolUsage);
}

TEST_F(CameraCommandsTest, ACamerasFormatAndDeliveryAreSet) {
  ASSERT_EQ(run({"add-camera", "CAM", "--name", "Brio"}), kToolOk);
  ASSERT_EQ(run({"camera", "CAM", "format", "640x480", "15"}), kToolOk) << err_.str();
  ASSERT_EQ(run({"camera", "CAM", "deliver", "off"}), kToolOk);
  std::string error;
  auto cameras = loadCameras(desk_, &error);
  ASSERT_TRUE(cameras) << error;
  const SimCamera& camera = cameras->cameras.at(0);
  EXPECT_EQ(camera.width, 640);
  EXPECT_EQ(camera.height, 480);
  EXPECT_EQ(camera.fps, 15);
  EXPECT_FALSE(camera.delivering);
  ASSERT_EQ(run({"camera", "CAM", "deliver", "on"}), kToolOk);
  EXPECT_TRUE(loadCameras(desk_, &error)->cameras.at(0).delivering);

  for (auto bad :
       std::vector<std::vector<std::string>>{{"camera", "CAM", "format", "640x480"},
                                             {"camera", "CAM", "format", "640", "30"},
                                             {"camera", "CAM", "format", "0x480", "30"},
                                             {"camera", "CAM", "format", "640x480x2", "30"},
                                             {"camera", "CAM", "format", "640x480", "0"},
                                             {"camera", "CAM", "format", "640x480", "30fps"},
                                             {"camera", "CAM", "deliver", "maybe"},
                                             {"camera", "CAM", "deliver"}}) {
    EXPECT_EQ(run(bad), kToolUsage) << bad[2] << " " << bad.back();
  }
  EXPECT_EQ(run({"camera", "NONE", "deliver", "on"}), kToolFailed);
}

TEST_F(CameraCommandsTest, PushFramesRunsAsTheChosenExecutableAndHearsARefusal) {
  std::string trusted = dir_.file("trusted/bin/pusher");
  streamSource_.admitOnly(
      [trusted](const ClientRef& asking) { return runsExecutable(asking, trusted); });
  publishCamera();
  std::atomic<bool> stop{false};
  std::thread consumer([&] {
    while (!stop) {
      if (auto client = streamSource_.lastAdmitted()) {
        sink_->consumeSampleBuffer(client, [this](ConsumeResult result) {
          if (result.buffer && result.buffer->pixels->bytes()[2] == 0x12) ++consumed_;
        });
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  struct Case {
    std::string as;
    int status;
    bool refused;
  };
  for (const Case& c : {Case{trusted, 0, false}, Case{dir_.file("other/pusher"), 1, true}}) {
    std::ostringstream out, err;
    std::string usage;
    auto status = runCameraCommand(desk_,
                                   {"push-frames", "--name", "Desk Camera", "--as", c.as, "--count",
                                    "5", "--fps", "200", "--colour", "123456"},
                                   SIMDESK_PATH, out, err, usage);
    ASSERT_TRUE(status) << usage;
    EXPECT_EQ(*status, c.status) << c.as << err.str();
    auto report = nlohmann::json::parse(out.str(), nullptr, false);
    ASSERT_TRUE(report.is_object()) << out.str();
    EXPECT_EQ(report["refused"], c.refused) << c.as;
    if (!c.refused) {
      EXPECT_EQ(report["enqueued"], 5);
    }
  }
  stop = true;
  consumer.join();
  // Every frame of the admitted sender arrived, in its colour.
  EXPECT_TRUE(waitUntil([&] { return consumed_ == 5; }, 5)) << consumed_;

  std::ostringstream out, err;
  std::string usage;
  EXPECT_EQ(runCameraCommand(desk_, {"push-frames", "--name", "Nope", "--as", trusted},
                             SIMDESK_PATH, out, err, usage),
            1);
}

TEST_F(CameraCommandsTest, ACameraAppReadsFramesReportsThemAndSavesASnapshot) {
  publishCamera();
  auto pool = host_->makePixelBufferPool(0x42475241, 64, 16);
  ASSERT_TRUE(pool);
  std::atomic<bool> stop{false};
  std::thread broadcaster([&] {
    while (!stop) {
      if (auto buffer = pool->createPixelBuffer()) {
        for (size_t p = 0; p < buffer->dataSize(); p += 4) {
          const uint8_t bgra[4] = {0x30, 0x20, 0x10, 0xff};
          std::memcpy(buffer->mutableBytes() + p, bgra, 4);
        }
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        source_->sendSampleBuffer({buffer, 0, {1, 30}},
                                  uint64_t(now.tv_sec) * 1'000'000'000 + uint64_t(now.tv_nsec));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  std::string png = dir_.file("snapshot.png");
  int status = run({"camera-app", "--name", "Desk Camera", "--seconds", "0.3", "--snapshot", png});
  stop = true;
  broadcaster.join();
  ASSERT_EQ(status, kToolOk) << err_.str();
  auto report = nlohmann::json::parse(out_.str(), nullptr, false);
  ASSERT_TRUE(report.is_object()) << out_.str();
  EXPECT_GT(report["frames"].get<int>(), 0);
  EXPECT_GT(report["rate"].get<double>(), 0);
  EXPECT_TRUE(report["firstFrameDelay"].is_number());
  EXPECT_TRUE(report["delayMedianMs"].is_number());
  EXPECT_GE(report["delayP99Ms"].get<double>(), report["delayMedianMs"].get<double>());

  cairo_surface_t* surface = cairo_image_surface_create_from_png(png.c_str());
  ASSERT_EQ(cairo_surface_status(surface), CAIRO_STATUS_SUCCESS);
  EXPECT_EQ(cairo_image_surface_get_width(surface), 64);
  EXPECT_EQ(cairo_image_surface_get_height(surface), 16);
  cairo_surface_flush(surface);
  uint32_t pixel;
  std::memcpy(&pixel, cairo_image_surface_get_data(surface), 4);
  EXPECT_EQ(pixel, 0xff102030u);
  cairo_surface_destroy(surface);

  EXPECT_EQ(run({"camera-app", "--uid", "00000000-0000-4000-8000-000000000000", "--seconds", "0"}),
            kToolFailed);
  EXPECT_EQ(run({"camera-app", "--name", "A", "--uid", "B"}), kToolUsage);
}

}  // namespace
}  // namespace mervanto::simdesk
