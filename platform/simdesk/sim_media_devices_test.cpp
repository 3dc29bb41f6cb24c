// Tests of the simulated camera system: physical cameras from cameras.json with
// stable ids, faults, plugging seen at the next read, and the extension's devices
// from the registry with their ids and streams; and capture discovery beside it.
#include "platform/simdesk/sim_media_devices.h"

#include <gtest/gtest.h>

#include "platform/simdesk/device_registry.h"
#include "platform/simdesk/sim_capture_devices.h"
#include "test-support/test_directory.h"

namespace mervanto::simdesk {
namespace {

// Fills the selector alone and leaves the other members of the address at their defaults. A test
// that needs another scope builds the address itself, as `inputScope` does below.
CMIOObjectPropertyAddress property(uint32_t selector) {
  return {selector};
}

// The model UID is derived from the name, so "Brio" gets "Brio model". Members not set here keep
// SimCamera's defaults; tests that need a camera unplugged, in use or failing change them on the
// entry in `cameras_` before saving.
SimCamera camera(const std::string& uid, const std::string& name, CaptureDeviceType type) {
  SimCamera result;
  result.uid = uid;
  result.name = name;
  result.type = type;
  result.modelUID = name + " model";
  return result;
}

// Edits to `cameras_` stay in memory until save() writes them to the directory that `media_`
// reads. One `media_` serves the whole test, so a check after a second save() shows that a running
// instance picks up the change, not just that a fresh one loads it.
class SimMediaDevicesTest : public ::testing::Test {
 protected:
  // ASSERT_TRUE needs a void function and on failure returns only from this helper, so the calling
  // test goes on after a failed save.
  void save() { ASSERT_TRUE(saveCameras(dir_.path(), cameras_)); }

  // The device list, read as a client does: the size, then the ids.
  std::vector<CMIOObjectID> devices() {
    // Starts at 0 so that a failed size read yields an empty list instead of a vector of arbitrary
    // length; EXPECT_EQ does not stop the helper.
    uint32_t size = 0;
    EXPECT_EQ(media_.getPropertyDataSize(kCMIOObjectSystemObject,
                                         property(kCMIOHardwarePropertyDevices), &size),
              kCMIOHardwareNoError);
    // The size is in bytes: two cameras with four-byte ids give 8, hence two slots.
    std::vector<CMIOObjectID> ids(size / sizeof(CMIOObjectID));
    EXPECT_EQ(media_.getObjectListData(kCMIOObjectSystemObject,
                                       property(kCMIOHardwarePropertyDevices), &ids),
              kCMIOHardwareNoError);
    return ids;
  }
  std::vector<CMIOObjectID> streams(CMIOObjectID device) {
    // Eight slots are more than any device here needs. The read must also shrink the vector to the
    // ids it wrote, or the comparisons with one- and two-element lists would fail.
    std::vector<CMIOObjectID> ids(8);
    EXPECT_EQ(media_.getObjectListData(device, property(kCMIODevicePropertyStreams), &ids),
              kCMIOHardwareNoError);
    return ids;
  }
  std::string text(CMIOObjectID object, uint32_t selector) {
    // A marker that no test expects, so a read that reports success without writing the value
    // still fails the comparison.
    std::string value = "unread";
    // The size itself is not compared; the call checks that the first step of a client's read
    // succeeds for this selector too.
    uint32_t size = 0;
    EXPECT_EQ(media_.getPropertyDataSize(object, property(selector), &size), kCMIOHardwareNoError);
    EXPECT_EQ(media_.getStringData(object, property(selector), &value), kCMIOHardwareNoError);
    return value;
  }
  uint32_t number(CMIOObjectID object, uint32_t selector) {
    // Several tests expect 0, so starting from 0 would hide a read that succeeds without storing
    // anything.
    uint32_t value = 0xdeadbeef;
    EXPECT_EQ(media_.getUInt32Data(object, property(selector), &value), kCMIOHardwareNoError);
    return value;
  }

  // `dir_` must stay declared before `media_`, whose initializer calls dir_.path(). Destruction
  // runs in reverse, so `media_` is gone before the directory object is.
  TestDirectory dir_;
  CamerasDescription cameras_;
  SimMediaDevices media_{dir_.path()};
};

TEST_F(SimMediaDevicesTest, PhysicalCamerasWithTheirProperties) {
  // Nothing has been saved yet: a desktop without a cameras file reads as an empty list with a
  // success status, not as an error.
  EXPECT_TRUE(devices().empty());
  cameras_.cameras = {
      camera("USB-1", "Brio", CaptureDeviceType::external),
      camera("BUILTIN", "FaceTime HD Camera", CaptureDeviceType::builtInWideAngleCamera)};
  cameras_.cameras[0].inUse = true;
  save();

  CMIOObjectID brio = SimMediaDevices::physicalCameraObjectID("USB-1");
  CMIOObjectID builtIn = SimMediaDevices::physicalCameraObjectID("BUILTIN");
  EXPECT_NE(brio, builtIn);
  EXPECT_EQ(devices(), (std::vector<CMIOObjectID>{brio, builtIn}));
  EXPECT_EQ(text(brio, kCMIODevicePropertyDeviceUID), "USB-1");
  EXPECT_EQ(text(brio, kCMIODevicePropertyModelUID), "Brio model");
  EXPECT_EQ(text(brio, kCMIOObjectPropertyName), "Brio");
  EXPECT_EQ(number(brio, kCMIODevicePropertyTransportType), fourCharCode("usb "));
  EXPECT_EQ(number(builtIn, kCMIODevicePropertyTransportType), fourCharCode("bltn"));
  EXPECT_EQ(number(brio, kCMIODevicePropertyDeviceIsRunningSomewhere), 1u);
  EXPECT_EQ(number(builtIn, kCMIODevicePropertyDeviceIsRunningSomewhere), 0u);
  ASSERT_EQ(streams(brio), std::vector<CMIOObjectID>{brio + 1});
  EXPECT_EQ(text(brio + 1, kCMIOObjectPropertyName), "Brio");
  EXPECT_EQ(number(brio + 1, kCMIOStreamPropertyDirection), 1u);

  // Two different errors: the stream exists but has no transport type, while 12345 names no object
  // at all.
  uint32_t value = 0;
  EXPECT_EQ(media_.getUInt32Data(brio + 1, property(kCMIODevicePropertyTransportType), &value),
            kCMIOHardwareUnknownPropertyError);
  EXPECT_EQ(media_.getUInt32Data(12345, property(kCMIODevicePropertyTransportType), &value),
            kCMIOHardwareBadObjectError);
  // The selector was read successfully from the same camera above, so the error here can only come
  // from the scope.
  CMIOObjectPropertyAddress inputScope{kCMIODevicePropertyTransportType, fourCharCode("inpt"), 0};
  EXPECT_EQ(media_.getUInt32Data(brio, inputScope, &value), kCMIOHardwareUnknownPropertyError);

  // Another process sees the same ids.
  SimMediaDevices other(dir_.path());
  // This instance is not asked for the size first, so the vector is given room for both cameras up
  // front.
  std::vector<CMIOObjectID> ids(2);
  ASSERT_EQ(other.getObjectListData(kCMIOObjectSystemObject, property(kCMIOHardwarePropertyDevices),
                                    &ids),
            kCMIOHardwareNoError);
  EXPECT_EQ(ids, (std::vector<CMIOObjectID>{brio, builtIn}));
}

TEST_F(SimMediaDevicesTest, FaultsFailBothStepsAndAMissingModelIsUnreadable) {
  cameras_.cameras = {camera("A", "Cam", CaptureDeviceType::external)};
  cameras_.cameras[0].modelUID.reset();
  // Faults are keyed by the selector's four characters; "lnam" is the one behind
  // kCMIOObjectPropertyName, so both the size and the data read of the name return -50.
  cameras_.cameras[0].failures["lnam"] = -50;
  save();
  CMIOObjectID id = devices().at(0);
  uint32_t size = 0;
  std::string value;
  EXPECT_EQ(media_.getPropertyDataSize(id, property(kCMIOObjectPropertyName), &size), -50);
  EXPECT_EQ(media_.getStringData(id, property(kCMIOObjectPropertyName), &value), -50);
  EXPECT_EQ(media_.getStringData(id, property(kCMIODevicePropertyModelUID), &value),
            kCMIOHardwareUnknownPropertyError);

  // The camera is still in the file; the list status alone makes both steps of reading the device
  // list fail.
  cameras_.listStatus = -60;
  save();
  std::vector<CMIOObjectID> ids(1);
  EXPECT_EQ(media_.getPropertyDataSize(kCMIOObjectSystemObject,
                                       property(kCMIOHardwarePropertyDevices), &size),
            -60);
  EXPECT_EQ(media_.getObjectListData(kCMIOObjectSystemObject,
                                     property(kCMIOHardwarePropertyDevices), &ids),
            -60);
}

TEST_F(SimMediaDevicesTest, PluggingAndUseShowAtTheNextRead) {
  cameras_.cameras = {camera("A", "Cam A", CaptureDeviceType::external),
                      camera("B", "Cam B", CaptureDeviceType::external)};
  save();
  CMIOObjectID a = SimMediaDevices::physicalCameraObjectID("A");
  CMIOObjectID b = SimMediaDevices::physicalCameraObjectID("B");
  EXPECT_EQ(devices(), (std::vector<CMIOObjectID>{a, b}));

  cameras_.cameras[0].plugged = false;
  cameras_.cameras[1].inUse = true;
  save();
  EXPECT_EQ(devices(), std::vector<CMIOObjectID>{b});
  EXPECT_EQ(number(b, kCMIODevicePropertyDeviceIsRunningSomewhere), 1u);
  // An id kept from before the unplugging no longer names an object, even though the camera's
  // entry is still in the file.
  std::string value;
  EXPECT_EQ(media_.getStringData(a, property(kCMIODevicePropertyDeviceUID), &value),
            kCMIOHardwareBadObjectError);

  // Plugged in again, the camera returns under its old id and in its old place ahead of B, because
  // neither depends on when it was plugged in.
  cameras_.cameras[0].plugged = true;
  save();
  EXPECT_EQ(devices(), (std::vector<CMIOObjectID>{a, b}));
}

TEST_F(SimMediaDevicesTest, TheExtensionsDevicesComeFromTheRegistry) {
  cameras_.cameras = {camera("A", "Cam A", CaptureDeviceType::external)};
  save();
  CMIOObjectID a = SimMediaDevices::physicalCameraObjectID("A");
  // The publisher and `media_` share nothing but the directory, so whatever `media_` reports below
  // has travelled through the registry there.
  DeviceRegistryPublisher publisher(dir_.path());
  auto published = publisher.add({"Cam A - Mervanto Watermark",
                                  "6A2492B0-51A9-4E52-BF9F-3F42C3A18C64",
                                  "com.mervanto.desktop.camera.watermark",
                                  {{"Source", StreamDirection::kSource, "S", "/tmp/s.sock"},
                                   {"Mervanto Sink", StreamDirection::kSink, "K", "/tmp/k.sock"}}});
  ASSERT_TRUE(published);
  CMIOObjectID device = published->objectID;
  EXPECT_EQ(devices(), (std::vector<CMIOObjectID>{a, device}));
  EXPECT_EQ(text(device, kCMIODevicePropertyDeviceUID), "6A2492B0-51A9-4E52-BF9F-3F42C3A18C64");
  EXPECT_EQ(text(device, kCMIODevicePropertyModelUID), "com.mervanto.desktop.camera.watermark");
  EXPECT_EQ(text(device, kCMIOObjectPropertyName), "Cam A - Mervanto Watermark");
  EXPECT_EQ(number(device, kCMIODevicePropertyTransportType), fourCharCode("virt"));
  EXPECT_EQ(number(device, kCMIODevicePropertyDeviceIsRunningSomewhere), 0u);
  // The published streams keep the order in which they were passed to add(): source first, then
  // sink.
  CMIOObjectID source = published->streams[0].objectID;
  CMIOObjectID sink = published->streams[1].objectID;
  EXPECT_EQ(streams(device), (std::vector<CMIOObjectID>{source, sink}));
  EXPECT_EQ(text(sink, kCMIOObjectPropertyName), "Mervanto Sink");
  EXPECT_EQ(number(sink, kCMIOStreamPropertyDirection), 0u);
  EXPECT_EQ(number(source, kCMIOStreamPropertyDirection), 1u);

  // A new run of the extension publishes the device under new ids.
  ASSERT_TRUE(publisher.remove("6A2492B0-51A9-4E52-BF9F-3F42C3A18C64"));
  // cameras.json has not changed since the last read, so the device can only vanish because the
  // registry was read again.
  EXPECT_EQ(devices(), std::vector<CMIOObjectID>{a});
  uint32_t value = 0;
  // The sink's id dies with its device, so a client still holding it gets the bad-object error.
  EXPECT_EQ(media_.getUInt32Data(sink, property(kCMIOStreamPropertyDirection), &value),
            kCMIOHardwareBadObjectError);
}

TEST_F(SimMediaDevicesTest, CaptureDiscoveryListsPluggedCamerasThenPublishedOnes) {
  cameras_.cameras = {camera("E", "Brio", CaptureDeviceType::external),
                      camera("U", "Gone", CaptureDeviceType::external),
                      camera("B", "FaceTime", CaptureDeviceType::builtInWideAngleCamera),
                      camera("P", "Phone", CaptureDeviceType::continuityCamera)};
  cameras_.cameras[1].plugged = false;
  save();
  DeviceRegistryPublisher publisher(dir_.path());
  // Published without streams, which does not keep it out of capture discovery.
  ASSERT_TRUE(publisher.add({"Brio - Mervanto Watermark", "V-UID", "m", {}}));

  SimCaptureDevices capture(dir_.path());
  using Type = CaptureDeviceType;
  // The requested types only filter. The built-in type is asked for first, yet "E" leads because
  // the order is that of the file; "U" matches a type but is unplugged, and the published device
  // comes last, as an external one.
  EXPECT_EQ(capture.discoverVideoDevices(
                {Type::builtInWideAngleCamera, Type::external, Type::continuityCamera}),
            (std::vector<CaptureDevice>{{"E", "Brio", Type::external},
                                        {"B", "FaceTime", Type::builtInWideAngleCamera},
                                        {"P", "Phone", Type::continuityCamera},
                                        {"V-UID", "Brio - Mervanto Watermark", Type::external}}));
  EXPECT_EQ(capture.discoverVideoDevices({Type::builtInWideAngleCamera}),
            (std::vector<CaptureDevice>{{"B", "FaceTime", Type::builtInWideAngleCamera}}));

  // Unplugging "E" leaves "V-UID" listed despite the shared "Brio" in its name: published devices
  // depend on the registry, not on a camera being present.
  cameras_.cameras[0].plugged = false;
  save();
  EXPECT_EQ(capture.discoverVideoDevices({Type::continuityCamera}),
            (std::vector<CaptureDevice>{{"P", "Phone", Type::continuityCamera}}));
  EXPECT_EQ(capture.discoverVideoDevices({Type::external}),
            (std::vector<CaptureDevice>{{"V-UID", "Brio - Mervanto Watermark", Type::external}}));
}

}  // namespace
}  // namespace mervanto::simdesk
