// Tests of the camera pair's namespace, names and UUIDs.
#include "camera-shared/camera_extension_shared.h"

#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace mervanto {
namespace {

// Checks how identifiers become namespaces and how names and UUIDs follow from them. A
// parameterised suite runs this struct's rows through the constructor; separate tests then pin the
// stable channel's literal values, compare a beta channel with the stable one, and call current()
// from several threads. The last test covers the UUID text form that the other expectations and
// the per-device keys rely on.
struct NamespaceCase {
  const char* name;
  std::optional<std::string> bundleIdentifier;
  std::string expected;
  bool stable;
};

class NamespaceTest : public ::testing::TestWithParam<NamespaceCase> {};

// One row checks four results at once, because the helper identifier, the channel test and the
// model UID all derive from the namespace and must move together with it.
TEST_P(NamespaceTest, ComesFromTheBundleIdentifier) {
  const NamespaceCase& c = GetParam();
  CameraExtensionShared shared(c.bundleIdentifier);
  EXPECT_EQ(shared.namespaceName(), c.expected);
  EXPECT_EQ(shared.helperBundleIdentifier(), c.expected);
  EXPECT_EQ(shared.isStableChannel(), c.stable);
  EXPECT_EQ(shared.deviceModelUID(), c.expected + ".watermark");
}

// The rows mark the edges of the suffix rule: it removes one ending, only at the end, and only in
// lower case. Thus "camera.extension.extension" keeps one ".extension" and is no longer the stable
// channel, while a bare ".extension" leaves an empty namespace.
INSTANTIATE_TEST_SUITE_P(
    Cases, NamespaceTest,
    ::testing::Values(
        NamespaceCase{"NoBundle", std::nullopt, "com.mervanto.desktop.camera", true},
        NamespaceCase{"Helper", "com.mervanto.desktop.camera", "com.mervanto.desktop.camera", true},
        NamespaceCase{"ExtensionOnce", "com.mervanto.desktop.camera.extension",
                      "com.mervanto.desktop.camera", true},
        NamespaceCase{"ExtensionTwiceKeepsOne", "com.mervanto.desktop.camera.extension.extension",
                      "com.mervanto.desktop.camera.extension", false},
        NamespaceCase{"ExtensionInTheMiddle", "com.mervanto.extension.camera",
                      "com.mervanto.extension.camera", false},
        NamespaceCase{"OtherCaseIsKept", "com.mervanto.desktop.camera.Extension",
                      "com.mervanto.desktop.camera.Extension", false},
        NamespaceCase{"OtherChannel", "com.mervanto.desktop.camera.beta.extension",
                      "com.mervanto.desktop.camera.beta", false},
        NamespaceCase{"StableInOtherCase", "COM.mervanto.desktop.camera",
                      "COM.mervanto.desktop.camera", false},
        NamespaceCase{"OnlyTheSuffix", ".extension", "", false}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(CameraExtensionSharedTest, DerivedUUIDOfTheWorkedExample) {
  CameraExtensionShared shared(std::string("a"));
  // The hashed text is "a:bc". In the result, byte 6 is 0x5A and byte 8 is 0x87, which show the
  // version nibble and the variant bits written over the digest.
  EXPECT_EQ(shared.derivedUUID("bc").uuidString(), "C140F474-7521-5AE9-8756-9D11406E72B3");
  // Version 5 and the variant bits hold for any name.
  for (const char* name : {"", "device:X", "sink:\xC3\xA9"}) {
    Uuid uuid = shared.derivedUUID(name);
    // The masks look only at the forced bits, since the other bits come from the digest and differ
    // with the name.
    EXPECT_EQ(uuid.bytes[6] & 0xF0, 0x50) << name;
    EXPECT_EQ(uuid.bytes[8] & 0xC0, 0x80) << name;
  }
}

// The literals are spelled out rather than computed, so a changed constant or suffix fails here.
// Both programs look these values up by exact text, and a change in just one of them would part
// the pair.
TEST(CameraExtensionSharedTest, StableChannelHasTheFixedUUIDsAndNames) {
  CameraExtensionShared shared(std::string("com.mervanto.desktop.camera.extension"));
  EXPECT_EQ(shared.deviceUID().uuidString(), "6A2492B0-51A9-4E52-BF9F-3F42C3A18C64");
  EXPECT_EQ(shared.sourceStreamUID().uuidString(), "A2E52F80-BE0E-4F32-98F1-1BDB1E4CB3E4");
  EXPECT_EQ(shared.sinkStreamUID().uuidString(), "C4E3F1A6-7D14-4B0B-8E00-5E7C8B2ADF12");
  EXPECT_EQ(shared.deviceModelUID(), "com.mervanto.desktop.camera.watermark");
  EXPECT_EQ(shared.camerasDefaultsKey(), "com.mervanto.desktop.camera.watermarkCameras");
  EXPECT_EQ(shared.camerasChangedNotification(), "com.mervanto.desktop.camera.camerasChanged");
  EXPECT_EQ(shared.consumersChangedNotification(), "com.mervanto.desktop.camera.consumersChanged");
  EXPECT_EQ(shared.cameraNameDefaultsKey(), "com.mervanto.desktop.camera.cameraDisplayName");
  EXPECT_EQ(shared.helperHeartbeatDefaultsKey(), "com.mervanto.desktop.camera.helperHeartbeat");
  EXPECT_EQ(shared.placeholderMessagesDefaultsKey(),
            "com.mervanto.desktop.camera.placeholderMessages");
  // The UUID appears in upper case within the key, as uuidString() writes it.
  EXPECT_EQ(shared.consumerCountDefaultsKey(shared.deviceUID()),
            "com.mervanto.desktop.camera.sourceConsumerCount.6A2492B0-51A9-4E52-BF9F-3F42C3A18C64");
  EXPECT_EQ(shared.consumerIdentitiesDefaultsKey(shared.deviceUID()),
            "com.mervanto.desktop.camera.sourceConsumers.6A2492B0-51A9-4E52-BF9F-3F42C3A18C64");
}

// Two channels installed side by side must not share a camera, a key or a notification, so each
// value is compared with its stable counterpart.
TEST(CameraExtensionSharedTest, AnotherChannelDerivesItsFallbackUUIDsAndNamesApart) {
  CameraExtensionShared stable(std::nullopt);
  CameraExtensionShared beta(std::string("com.mervanto.desktop.camera.beta"));
  // The public derivedUUID() repeats the constructor's derivation, which ties the three
  // "fallback:" names to their members.
  EXPECT_EQ(beta.deviceUID(), beta.derivedUUID("fallback:device"));
  EXPECT_EQ(beta.sourceStreamUID(), beta.derivedUUID("fallback:source"));
  EXPECT_EQ(beta.sinkStreamUID(), beta.derivedUUID("fallback:sink"));
  EXPECT_NE(beta.deviceUID(), stable.deviceUID());
  EXPECT_NE(beta.sourceStreamUID(), stable.sourceStreamUID());
  EXPECT_NE(beta.sinkStreamUID(), stable.sinkStreamUID());
  // The same name derives apart in the two namespaces.
  EXPECT_NE(beta.derivedUUID("device:A"), stable.derivedUUID("device:A"));
  EXPECT_EQ(beta.camerasDefaultsKey(), "com.mervanto.desktop.camera.beta.watermarkCameras");
  EXPECT_NE(beta.camerasChangedNotification(), stable.camerasChangedNotification());
  EXPECT_NE(beta.consumersChangedNotification(), stable.consumersChangedNotification());
  EXPECT_NE(beta.helperHeartbeatDefaultsKey(), stable.helperHeartbeatDefaultsKey());
  EXPECT_NE(beta.deviceModelUID(), stable.deviceModelUID());
}

TEST(CameraExtensionSharedTest, SharedConstants) {
  EXPECT_EQ(CameraExtensionShared::appGroupId, "group.com.mervanto.desktop.camera");
  EXPECT_EQ(CameraExtensionShared::defaultCameraName, "Mervanto Watermark");
  EXPECT_EQ(CameraExtensionShared::teamIdentifier.size(), 10u);
  // The identifier is set by the build, so only its shape can be tested: ten characters, each an
  // upper-case letter or a digit.
  for (char c : CameraExtensionShared::teamIdentifier) {
    EXPECT_TRUE((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) << c;
  }
}

TEST(CameraExtensionSharedTest, TheProcessValueIsComputedOnceForAllThreads) {
  // The test program is not installed in a bundle: the stable namespace.
  std::vector<const CameraExtensionShared*> seen(4);
  std::vector<std::thread> threads;
  // Every thread writes its own element, and the vector is never resized while they run, so the
  // captured references stay valid without a lock.
  for (auto& slot : seen)
    threads.emplace_back([&slot] { slot = &CameraExtensionShared::current(); });
  // Joining first makes the threads' writes visible to the comparisons below.
  for (auto& thread : threads)
    thread.join();
  // Equal addresses, not just equal contents, show that all threads received the same object.
  for (auto* shared : seen)
    EXPECT_EQ(shared, &CameraExtensionShared::current());
  EXPECT_TRUE(CameraExtensionShared::current().isStableChannel());
}

TEST(UuidTest, TextFormRoundTripsAndRejectsOtherShapes) {
  // Lower-case input is accepted, yet the text comes back in upper case.
  auto uuid = Uuid::fromString("c140f474-7521-5ae9-8756-9d11406e72b3");
  ASSERT_TRUE(uuid);
  EXPECT_EQ(uuid->uuidString(), "C140F474-7521-5AE9-8756-9D11406E72B3");
  // In turn: empty, no hyphens, one digit short, a non-hex "G", and "+" where a hyphen belongs.
  for (const char* text :
       {"", "C140F47475215AE987569D11406E72B3", "C140F474-7521-5AE9-8756-9D11406E72B",
        "C140F474-7521-5AE9-8756-9D11406E72BG", "C140F474-7521-5AE9-8756+9D11406E72B3"}) {
    EXPECT_FALSE(Uuid::fromString(text)) << text;
  }
}

}  // namespace
}  // namespace mervanto
