// Tests of camera discovery over in-memory device lists: exclusion and order of
// the physical cameras, the sink stream, the extension's devices, the in-use flag,
// and reads that fail at either step.
#include "camera-helper/camera_discovery.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unicode/locid.h>

#include "test-support/fake_capture_devices.h"
#include "test-support/fake_media_devices.h"

namespace mervanto {
namespace {

constexpr OSStatus kFailure = -50;
const uint32_t kVirt = fourCharCode("virt");
const uint32_t kUsb = fourCharCode("usb ");

// One device of the camera system; absent members are not readable.
struct MediaDevice {
  CMIOObjectID id = 0;
  std::optional<std::string> uid;
  std::optional<std::string> model;
  std::optional<uint32_t> transport;
  std::optional<uint32_t> running;
};

class CameraDiscoveryTest : public ::testing::Test {
 protected:
  void setMediaDevices(const std::vector<MediaDevice>& devices) {
    std::vector<CMIOObjectID> ids;
    for (const MediaDevice& device : devices) {
      ids.push_back(device.id);
      if (device.uid) media.set(device.id, kCMIODevicePropertyDeviceUID, *device.uid);
      if (device.model) media.set(device.id, kCMIODevicePropertyModelUID, *device.model);
      if (device.transport)
        media.set(device.id, kCMIODevicePropertyTransportType, *device.transport);
      if (device.running) {
        media.set(device.id, kCMIODevicePropertyDeviceIsRunningSomewhere, *device.running);
      }
    }
    media.setDevices(ids);
  }

  // Streams of `device`: each with a name (absent: unreadable) and a direction.
  void setStreams(CMIOObjectID device,
                  const std::vector<std::pair<std::optional<std::string>, uint32_t>>& streams) {
    std::vector<CMIOObjectID> ids;
    CMIOObjectID id = device * 100;
    for (const auto& [name, direction] : streams) {
      ++id;
      ids.push_back(id);
      if (name) media.set(id, kCMIOObjectPropertyName, *name);
      media.set(id, kCMIOStreamPropertyDirection, direction);
    }
    media.set(device, kCMIODevicePropertyStreams, ids);
  }

  std::vector<std::string> physicalUIDs() const {
    std::vector<std::string> uids;
    for (const WatermarkCameraRecord& record : discovery.physicalCameras())
      uids.push_back(record.physicalUID);
    return uids;
  }

  FakeMediaDevices media;
  FakeCaptureDevices capture;
  CameraExtensionShared shared{std::string("com.mervanto.desktop.camera")};
  CameraDiscovery discovery{media, capture, shared};
};

struct PhysicalCase {
  const char* name;
  std::vector<MediaDevice> media;
  std::vector<CaptureDevice> capture;
  std::vector<std::string> expected;
};

const std::string kOurModel = "com.mervanto.desktop.camera.watermark";
constexpr auto kBuiltIn = CaptureDeviceType::builtInWideAngleCamera;
constexpr auto kExternal = CaptureDeviceType::external;
constexpr auto kContinuity = CaptureDeviceType::continuityCamera;

class PhysicalCamerasTest : public CameraDiscoveryTest,
                            public ::testing::WithParamInterface<PhysicalCase> {};

TEST_P(PhysicalCamerasTest, ListsTheUsableCamerasInOrder) {
  setMediaDevices(GetParam().media);
  capture.devices = GetParam().capture;
  EXPECT_EQ(physicalUIDs(), GetParam().expected);
  EXPECT_EQ(capture.askedTypes, (std::vector<CaptureDeviceType>{kBuiltIn, kExternal, kContinuity}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PhysicalCamerasTest,
    ::testing::Values(
        PhysicalCase{"OursAndOtherVendorsVirtualCamerasAreLeftOut",
                     {{10, "OURS", kOurModel, kVirt, 0},
                      {11, "OTHER", "com.other.vcam", kVirt, 0},
                      {12, "USB", "usb-model", kUsb, 0}},
                     {{"OURS", "FaceTime HD Camera - Mervanto Watermark", kExternal},
                      {"OTHER", "Studio Cam", kExternal},
                      {"USB", "Desk Cam", kExternal}},
                     {"USB"}},
        PhysicalCase{"OursAreLeftOutByModelWhateverTheirTransport",
                     {{10, "OURS", kOurModel, kUsb, 0}},
                     {{"OURS", "Desk Cam", kExternal}, {"REAL", "Real Cam", kExternal}},
                     {"REAL"}},
        PhysicalCase{"AUsbCameraNamedVirtualInAnyCaseIsLeftOutByName",
                     {{12, "USB1", "usb-model", kUsb, 0}, {13, "USB2", "usb-model", kUsb, 0}},
                     {{"USB1", "My VIRTUAL Camera", kExternal},
                      {"USB2", "virtually nothing", kExternal},
                      {"USB3", "Plain", kExternal}},
                     {"USB3"}},
        PhysicalCase{"ANameWithWatermarkInAnyCaseIsLeftOut",
                     {},
                     {{"W", "Acme WaterMark Cam", kExternal}, {"P", "Plain", kExternal}},
                     {"P"}},
        PhysicalCase{"BuiltInDiscoveredLastComesFirstThenByName",
                     {},
                     {{"BRIO", "Brio", kExternal},
                      {"ALPHA", "Alpha", kExternal},
                      {"BUILTIN", "FaceTime HD Camera", kBuiltIn}},
                     {"BUILTIN", "ALPHA", "BRIO"}},
        PhysicalCase{"NamesCompareByCodePointAndEqualNamesKeepDiscoveryOrder",
                     {},
                     {{"LOWER", "alpha", kExternal},
                      {"ACCENT", "\u00C9cran", kExternal},
                      {"PHONE", "Phone", kContinuity},
                      {"CAM2", "Cam", kExternal},
                      {"CAM1", "Cam", kExternal}},
                     {"CAM2", "CAM1", "PHONE", "LOWER", "ACCENT"}},
        PhysicalCase{"WithoutMediaDevicesTheNameFilterStillApplies",
                     {},
                     {{"A", "Alpha", kExternal}, {"V", "Acme Virtual Camera", kExternal}},
                     {"A"}},
        PhysicalCase{"AnUnreadableModelIsJudgedByTransportAlone",
                     {{20, "VIRT", std::nullopt, kVirt, 0},
                      {21, "USB", std::nullopt, kUsb, 0},
                      {22, "UNKNOWN", std::nullopt, std::nullopt, 0}},
                     {{"VIRT", "Some Cam", kExternal},
                      {"USB", "Usb Cam", kExternal},
                      {"UNKNOWN", "Odd Cam", kExternal}},
                     {"UNKNOWN", "USB"}},
        PhysicalCase{"AVirtualDeviceWithoutReadableUIDIsNotExcluded",
                     {{30, std::nullopt, "com.other.vcam", kVirt, 0}},
                     {{"X", "Cam X", kExternal}},
                     {"X"}},
        PhysicalCase{"NoCaptureDevices", {{12, "USB", "m", kUsb, 0}}, {}, {}}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST_F(CameraDiscoveryTest, RecordsCarryTheDevicesIdAndName) {
  capture.devices = {{"0x1234", "FaceTime HD Camera", kBuiltIn}};
  EXPECT_EQ(discovery.physicalCameras(),
            (std::vector<WatermarkCameraRecord>{{"0x1234", "FaceTime HD Camera"}}));
}

TEST_F(CameraDiscoveryTest, ADeviceListThatFailsAtEitherStepExcludesNothing) {
  capture.devices = {{"OTHER", "Stream Cam", kExternal}};
  setMediaDevices({{11, "OTHER", "com.other.vcam", kVirt, 1}});
  EXPECT_EQ(physicalUIDs(), std::vector<std::string>{});

  media.failSize(kCMIOObjectSystemObject, kCMIOHardwarePropertyDevices, kFailure);
  EXPECT_TRUE(discovery.allDeviceIDs().empty());
  EXPECT_EQ(physicalUIDs(), std::vector<std::string>{"OTHER"});
  EXPECT_FALSE(discovery.isAnyPhysicalCameraInUse());

  media = FakeMediaDevices();
  setMediaDevices({{11, "OTHER", "com.other.vcam", kVirt, 1}});
  media.failData(kCMIOObjectSystemObject, kCMIOHardwarePropertyDevices, kFailure);
  EXPECT_TRUE(discovery.allDeviceIDs().empty());
  EXPECT_EQ(physicalUIDs(), std::vector<std::string>{"OTHER"});
}

TEST_F(CameraDiscoveryTest, EveryAnswerRereadsTheDeviceList) {
  capture.devices = {{"OURS", "Desk Cam", kExternal}};
  EXPECT_EQ(physicalUIDs(), std::vector<std::string>{"OURS"});
  EXPECT_FALSE(discovery.isExtensionPublishing());
  setMediaDevices({{10, "OURS", kOurModel, kVirt, 0}});
  EXPECT_EQ(physicalUIDs(), std::vector<std::string>{});
  EXPECT_TRUE(discovery.isExtensionPublishing());
  int before = media.deviceListReads();
  discovery.isExtensionPublishing();
  EXPECT_EQ(media.deviceListReads(), before + 1);
}

TEST_F(CameraDiscoveryTest, StringPropertiesFailAtEitherStep) {
  setMediaDevices({{10, "UID", kOurModel, kVirt, 0}});
  EXPECT_EQ(discovery.deviceUID(10), "UID");
  EXPECT_EQ(discovery.modelUID(10), kOurModel);
  EXPECT_EQ(discovery.stringProperty(10, kCMIOObjectPropertyName), std::nullopt);
  EXPECT_EQ(discovery.deviceUID(99), std::nullopt);

  media.failSize(10, kCMIODevicePropertyDeviceUID, kFailure);
  EXPECT_EQ(discovery.deviceUID(10), std::nullopt);
  media.failData(10, kCMIODevicePropertyModelUID, kFailure);
  EXPECT_EQ(discovery.modelUID(10), std::nullopt);
  EXPECT_FALSE(discovery.isWatermarkDevice(10));
  EXPECT_FALSE(discovery.isExtensionPublishing());
}

TEST_F(CameraDiscoveryTest, FourByteProperties) {
  setMediaDevices({{10, "UID", std::nullopt, kVirt, 0}});
  setStreams(10, {{"S", 1}});
  EXPECT_EQ(discovery.transportType(10), kVirt);
  EXPECT_EQ(discovery.streamDirection(1001), 1u);
  media.failData(10, kCMIODevicePropertyTransportType, kFailure);
  EXPECT_EQ(discovery.transportType(10), std::nullopt);
  EXPECT_EQ(discovery.streamDirection(1002), std::nullopt);
}

TEST_F(CameraDiscoveryTest, CmioPropertyIsGlobalAndMain) {
  EXPECT_EQ(CameraDiscovery::cmioProperty(kCMIODevicePropertyStreams),
            (CMIOObjectPropertyAddress{fourCharCode("#stm"), fourCharCode("glob"), 0}));
}

struct SinkCase {
  const char* name;
  std::vector<std::pair<std::optional<std::string>, uint32_t>> streams;
  std::optional<CMIOObjectID> expected;  // stream ids are 1001, 1002, ...
};

class FindSinkStreamTest : public CameraDiscoveryTest,
                           public ::testing::WithParamInterface<SinkCase> {};

TEST_P(FindSinkStreamTest, FindsTheSinkStream) {
  setMediaDevices({{10, "UID", kOurModel, kVirt, 0}});
  setStreams(10, GetParam().streams);
  EXPECT_EQ(discovery.findSinkStream(10), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FindSinkStreamTest,
    ::testing::Values(
        SinkCase{"ByNameBeforeDirection", {{"Camera Source", 0}, {"Camera Sink", 0}}, 1002},
        SinkCase{"UnnamedByDirectionZero", {{std::nullopt, 1}, {std::nullopt, 0}}, 1002},
        SinkCase{"NameMatchIsCaseSensitiveWithASpace",
                 {{"Camera sink", 1}, {"CameraSink", 1}, {"Other", 0}},
                 1003},
        SinkCase{"NoSinkAtAll", {{"Camera Source", 1}}, std::nullopt},
        SinkCase{"NoStreams", {}, std::nullopt}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST_F(CameraDiscoveryTest, FindSinkStreamWithStreamsUnreadable) {
  setMediaDevices({{10, "UID", kOurModel, kVirt, 0}});
  setStreams(10, {{"Camera Sink", 0}});
  media.failData(10, kCMIODevicePropertyStreams, kFailure);
  EXPECT_EQ(discovery.findSinkStream(10), std::nullopt);
  EXPECT_EQ(discovery.findSinkStream(77), std::nullopt);
}

TEST_F(CameraDiscoveryTest, FindWatermarkDeviceMatchesTheUpperCaseTextOnly) {
  const Uuid uid = *Uuid::fromString("6A2492B0-51A9-4E52-BF9F-3F42C3A18C64");
  EXPECT_EQ(discovery.findWatermarkDevice(uid), std::nullopt);
  setMediaDevices({{10, "6a2492b0-51a9-4e52-bf9f-3f42c3a18c64", kOurModel, kVirt, 0}});
  EXPECT_EQ(discovery.findWatermarkDevice(uid), std::nullopt);
  setMediaDevices({{10, "6a2492b0-51a9-4e52-bf9f-3f42c3a18c64", kOurModel, kVirt, 0},
                   {11, std::nullopt, kOurModel, kVirt, 0},
                   {12, "6A2492B0-51A9-4E52-BF9F-3F42C3A18C64", kOurModel, kVirt, 0},
                   {13, "6A2492B0-51A9-4E52-BF9F-3F42C3A18C64", kOurModel, kVirt, 0}});
  EXPECT_EQ(discovery.findWatermarkDevice(uid), 12u);
}

struct InUseCase {
  const char* name;
  std::vector<MediaDevice> media;
  bool expected;
};

class InUseTest : public CameraDiscoveryTest, public ::testing::WithParamInterface<InUseCase> {};

TEST_P(InUseTest, AnswersWhetherARealCameraIsUsed) {
  setMediaDevices(GetParam().media);
  EXPECT_EQ(discovery.isAnyPhysicalCameraInUse(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InUseTest,
    ::testing::Values(
        InUseCase{"NoDevices", {}, false},
        InUseCase{"OursRunningDoesNotCount", {{10, "O", kOurModel, kVirt, 1}}, false},
        InUseCase{"PhysicalIdle", {{10, "O", kOurModel, kVirt, 1}, {11, "U", "m", kUsb, 0}}, false},
        InUseCase{
            "PhysicalRunning", {{10, "O", kOurModel, kVirt, 0}, {11, "U", "m", kUsb, 3}}, true},
        InUseCase{"OtherVendorsVirtualCounts", {{11, "V", "com.other", kVirt, 1}}, true},
        InUseCase{"UnreadableModelCounts", {{11, "V", std::nullopt, kUsb, 1}}, true},
        InUseCase{"UnreadableFlagIsSkipped",
                  {{11, "U", "m", kUsb, std::nullopt}, {12, "W", "m", kUsb, 1}},
                  true}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

struct CameraInUseCase {
  const char* name;
  std::vector<MediaDevice> media;
  bool expected;
};

class CameraInUseTest : public CameraDiscoveryTest,
                        public ::testing::WithParamInterface<CameraInUseCase> {};

TEST_P(CameraInUseTest, AnswersForTheCameraWithThatUID) {
  setMediaDevices(GetParam().media);
  EXPECT_EQ(discovery.isCameraInUse("CAM"), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CameraInUseTest,
    ::testing::Values(
        CameraInUseCase{"NoDevices", {}, false},
        CameraInUseCase{"Running", {{11, "CAM", "m", kUsb, 1}}, true},
        CameraInUseCase{"Idle", {{11, "CAM", "m", kUsb, 0}}, false},
        CameraInUseCase{"AnotherCameraRunning",
                        {{11, "CAM", "m", kUsb, 0}, {12, "OTHER", "m", kUsb, 1}},
                        false},
        CameraInUseCase{"LowerCaseUIDIsAnotherCamera", {{11, "cam", "m", kUsb, 1}}, false},
        CameraInUseCase{"OursWithThatUIDDoesNotCount", {{10, "CAM", kOurModel, kVirt, 1}}, false},
        CameraInUseCase{"UnreadableFlagIsIdle", {{11, "CAM", "m", kUsb, std::nullopt}}, false}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST(ContainsIgnoringCaseInLocale, FollowsTheLocale) {
  const icu::Locale saved = icu::Locale::getDefault();
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale::setDefault(icu::Locale("en"), status);
  EXPECT_TRUE(containsIgnoringCaseInLocale("OBS VIRTUAL Cam", "virtual"));
  EXPECT_FALSE(containsIgnoringCaseInLocale("Virtu al", "virtual"));
  // Capital I with a dot is a plain capital i only in Turkish.
  EXPECT_FALSE(containsIgnoringCaseInLocale("V\u0130RTUAL", "virtual"));
  icu::Locale::setDefault(icu::Locale("tr"), status);
  EXPECT_TRUE(containsIgnoringCaseInLocale("V\u0130RTUAL", "virtual"));
  icu::Locale::setDefault(saved, status);
  EXPECT_TRUE(U_SUCCESS(status));
}

}  // namespace
}  // namespace mervanto
