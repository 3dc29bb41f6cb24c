// Tests of the camera service's status record: the permission words, the readers
// named by their owning application or their id, the camera names (device name,
// display name, at most 20), and the record's six fields.
#include "camera-helper/helper_status.h"

#include <gtest/gtest.h>

#include "test-support/fake_capture_devices.h"
#include "test-support/fake_media_devices.h"
#include "test-support/fake_shared_defaults.h"

namespace mervanto {
namespace {

TEST(CameraPermissionTextTest, NamesEveryStatus) {
  EXPECT_EQ(cameraPermissionText(CaptureAuthorizationStatus::notDetermined), "prompt");
  EXPECT_EQ(cameraPermissionText(CaptureAuthorizationStatus::restricted), "denied");
  EXPECT_EQ(cameraPermissionText(CaptureAuthorizationStatus::denied), "denied");
  EXPECT_EQ(cameraPermissionText(CaptureAuthorizationStatus::authorized), "granted");
  EXPECT_EQ(cameraPermissionText(static_cast<CaptureAuthorizationStatus>(17)), "unknown");
}

class HelperStatusTest : public testing::Test {
 protected:
  void setReaders(const WatermarkCameraRecord& record, PlistValue value) {
    defaults.set(shared.consumerIdentitiesDefaultsKey(record.deviceUID(shared)), std::move(value));
  }
  static PlistValue client(std::string id, int64_t pid) {
    return PlistDictionary{{"id", std::move(id)}, {"pid", pid}};
  }
  std::vector<std::string> identities(const std::vector<WatermarkCameraRecord>& records) {
    return consumerIdentities(records, &defaults, shared, owner);
  }

  CameraExtensionShared shared{std::string("com.mervanto.desktop.camera")};
  FakeSharedDefaults defaults;
  // pid 100 belongs to a video app; every other process is unknown (ended).
  std::vector<int32_t> lookedUp;
  OwnerLookup owner = [this](int32_t pid) -> std::optional<std::string> {
    lookedUp.push_back(pid);
    if (pid == 100) return "com.example.video";
    return std::nullopt;
  };
  WatermarkCameraRecord cam{"usb-1", "Cam"};
  WatermarkCameraRecord desk{"usb-2", "Desk"};
};

TEST_F(HelperStatusTest, ReadersAreNamedByTheirOwnerElseByTheirId) {
  setReaders(cam, PlistArray{client("com.example.helper", 100), client("pid.4242", 4242)});
  setReaders(desk, PlistArray{client("com.example.other", 100)});
  EXPECT_EQ(identities({cam, desk}),
            (std::vector<std::string>{"com.example.video", "pid.4242", "com.example.video"}));
}

TEST_F(HelperStatusTest, MalformedReadersGiveNoneForTheirCamera) {
  struct Case {
    const char* name;
    PlistValue stored;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"NotAnArray", PlistDictionary{{"id", "a"}, {"pid", int64_t{100}}}, {}},
      {"OneElementNotADictionary", PlistArray{client("a", 7), PlistValue("b")}, {}},
      {"ElementWithoutId",
       PlistArray{PlistDictionary{{"pid", int64_t{100}}}, client("b", 7)},
       {"b"}},
      {"IdNotAString", PlistArray{PlistDictionary{{"id", int64_t{1}}, {"pid", int64_t{100}}}}, {}},
      {"PidAbsent", PlistArray{PlistDictionary{{"id", "x"}}}, {"x"}},
      {"PidReal", PlistArray{PlistDictionary{{"id", "x"}, {"pid", 100.0}}}, {"x"}},
      {"PidBeyond32Bits", PlistArray{client("x", (int64_t{1} << 32) + 100)}, {"x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    defaults.values.clear();
    lookedUp.clear();
    setReaders(cam, c.stored);
    EXPECT_EQ(identities({cam}), c.expected);
    // A pid that is not a 32-bit integer is never handed to the lookup.
    for (int32_t pid : lookedUp)
      EXPECT_EQ(pid, 7);
  }
}

TEST_F(HelperStatusTest, NoDefaultsGiveNoReaders) {
  setReaders(cam, PlistArray{client("a", 100)});
  EXPECT_TRUE(consumerIdentities({cam}, nullptr, shared, owner).empty());
}

class CameraNamesTest : public HelperStatusTest {
 protected:
  FakeMediaDevices media;
  FakeCaptureDevices capture;
  CameraDiscovery discovery{media, capture, shared};
};

TEST_F(CameraNamesTest, PublishedDeviceNameElseDisplayNameWithStoredBase) {
  media.setDevices({5});
  media.set(5, kCMIODevicePropertyDeviceUID, cam.deviceUID(shared).uuidString());
  media.set(5, kCMIODevicePropertyModelUID, shared.deviceModelUID());
  media.set(5, kCMIOObjectPropertyName, "Cam - Published");
  // Without a stored base: the default camera name.
  EXPECT_EQ(cameraNames({cam, desk}, &defaults, discovery, shared),
            (std::vector<std::string>{"Cam - Published", "Desk - Mervanto Watermark"}));
  defaults.set(shared.cameraNameDefaultsKey(), "Acme Watermark");
  EXPECT_EQ(cameraNames({desk, WatermarkCameraRecord::fallback()}, &defaults, discovery, shared),
            (std::vector<std::string>{"Desk - Acme Watermark", "Acme Watermark"}));
  // The device without a readable name counts as missing.
  media.remove(5, kCMIOObjectPropertyName);
  EXPECT_EQ(cameraNames({cam}, &defaults, discovery, shared),
            std::vector<std::string>{"Cam - Acme Watermark"});
  // A stored base that is not a string is no base.
  defaults.set(shared.cameraNameDefaultsKey(), int64_t{3});
  EXPECT_EQ(cameraNames({cam}, nullptr, discovery, shared),
            std::vector<std::string>{"Cam - Mervanto Watermark"});
  EXPECT_EQ(cameraNames({cam}, &defaults, discovery, shared),
            std::vector<std::string>{"Cam - Mervanto Watermark"});
}

TEST_F(CameraNamesTest, AtMostTwentyNamesInRecordOrder) {
  std::vector<WatermarkCameraRecord> records;
  for (int i = 0; i < 25; ++i)
    records.push_back({"uid-" + std::to_string(i), "C" + std::to_string(i)});
  auto names = cameraNames(records, &defaults, discovery, shared);
  ASSERT_EQ(names.size(), 20u);
  EXPECT_EQ(names.front(), "C0 - Mervanto Watermark");
  EXPECT_EQ(names.back(), "C19 - Mervanto Watermark");
}

TEST(StatusRecordTest, HasSixFieldsWithConsumersUniqueAndSorted) {
  HelperStatus status;
  status.sinkReady = true;
  status.watermarkConsumers = {"zoom", "\xC3\xA9t\xC3\xA9", "Zed", "zoom", "alpha"};
  status.physicalCameraInUse = true;
  status.cameraPermission = CaptureAuthorizationStatus::denied;
  status.cameraNames = {"Mervanto Watermark"};
  nlohmann::json expected = {
      {"event", "status"},
      {"sinkReady", true},
      {"watermarkConsumers", {"Zed", "alpha", "zoom", "\xC3\xA9t\xC3\xA9"}},
      {"physicalCameraInUse", true},
      {"cameraPermission", "denied"},
      {"cameraNames", {"Mervanto Watermark"}},
  };
  EXPECT_EQ(statusRecord(status), expected);
  EXPECT_EQ(statusRecord(HelperStatus{}).size(), 6u);
  EXPECT_EQ(statusRecord(HelperStatus{})["watermarkConsumers"], nlohmann::json::array());
}

}  // namespace
}  // namespace mervanto
