// Tests of camera records: identities, names, and the stored list read and written.
#include "camera-shared/watermark_camera_record.h"

#include <gtest/gtest.h>

#include "test-support/fake_shared_defaults.h"

namespace mervanto {
namespace {

using Records = std::vector<WatermarkCameraRecord>;

// The shared identifiers built without a channel name. The tests take keys and expected UUIDs from
// here instead of spelling them out; the object is made on the first call and then reused.
const CameraExtensionShared& stable() {
  static const CameraExtensionShared shared(std::nullopt);
  return shared;
}

// A list element as storing writes it: a dictionary with exactly these two string entries.
PlistDictionary camera(const char* uid, const char* name) {
  return PlistDictionary{{"uid", uid}, {"name", name}};
}

// `stored` without a value leaves the key unset, which is a different case from a value of the
// wrong type or an empty array.
struct LoadCase {
  const char* name;
  std::optional<PlistValue> stored;
  Records expected;
};

class LoadTest : public ::testing::TestWithParam<LoadCase> {};

TEST_P(LoadTest, ReadsTheStoredList) {
  FakeSharedDefaults defaults;
  if (GetParam().stored) defaults.values.emplace(stable().camerasDefaultsKey(), *GetParam().stored);
  EXPECT_EQ(WatermarkCameraRecord::load(&defaults, stable()), GetParam().expected);
}

// Rejecting and skipping are told apart here. A number in the list, or a number as a name, also
// discards the valid camera "A" before it. Of the five incomplete elements just the last survives,
// as an empty name is allowed while an empty or absent UID and an absent name are not. The further
// entry "x" does no harm because its value is a string.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoadTest,
    ::testing::Values(
        LoadCase{"Absent", std::nullopt, {}},
        LoadCase{"NotAnArray", PlistValue(camera("A", "Cam")), {}},
        LoadCase{"Empty", PlistValue(PlistArray{}), {}},
        LoadCase{
            "InOrderWithDuplicates",
            PlistValue(PlistArray{camera("B", "Back"), camera("A", "Front"), camera("B", "Back")}),
            {{"B", "Back"}, {"A", "Front"}, {"B", "Back"}}},
        LoadCase{
            "ANumberRejectsTheList", PlistValue(PlistArray{camera("A", "Cam"), int64_t{5}}), {}},
        LoadCase{"ANonStringEntryRejectsTheList",
                 PlistValue(PlistArray{camera("A", "Cam"),
                                       PlistDictionary{{"uid", "B"}, {"name", int64_t{7}}}}),
                 {}},
        LoadCase{"IncompleteElementsAreSkipped",
                 PlistValue(PlistArray{camera("", "Cam"), PlistDictionary{{"uid", "A"}},
                                       PlistDictionary{{"name", "Cam"}}, PlistDictionary{},
                                       camera("A", "")}),
                 {{"A", ""}}},
        LoadCase{"FurtherEntriesAreIgnored",
                 PlistValue(PlistArray{PlistDictionary{{"uid", "A"}, {"name", "Cam"}, {"x", "y"}}}),
                 {{"A", "Cam"}}}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(WatermarkCameraRecordTest, NoDefaultsLoadsNothing) {
  EXPECT_TRUE(WatermarkCameraRecord::load(nullptr, stable()).empty());
}

// `expected` is the raw property list and not records, so the stored format is checked without
// relying on loading.
struct StoreCase {
  const char* name;
  Records records;
  PlistArray expected;
};

class StoreTest : public ::testing::TestWithParam<StoreCase> {};

TEST_P(StoreTest, WritesTheListWithoutFallbackRecords) {
  FakeSharedDefaults defaults;
  // The old list shows that storing replaces what was there, also when the new list is empty.
  defaults.values.emplace(stable().camerasDefaultsKey(),
                          PlistValue(PlistArray{camera("Old", "Old")}));
  WatermarkCameraRecord::store(GetParam().records, &defaults, stable());
  EXPECT_EQ(defaults.object(stable().camerasDefaultsKey()), PlistValue(GetParam().expected));
  // Nothing was written under another key.
  EXPECT_EQ(defaults.values.size(), 1u);
}

// No records and the fallback alone both have to leave an empty array, not the old list. In the
// last case the fallback sits between two cameras, so dropping it must not disturb their order,
// and the empty name is written as it is.
INSTANTIATE_TEST_SUITE_P(
    Cases, StoreTest,
    ::testing::Values(StoreCase{"Nothing", {}, {}},
                      StoreCase{"OnlyTheFallback", {WatermarkCameraRecord::fallback()}, {}},
                      StoreCase{"InOrder",
                                {{"B", "Back"}, WatermarkCameraRecord::fallback(), {"A", ""}},
                                {camera("B", "Back"), camera("A", "")}}),
    [](const auto& param) { return std::string(param.param.name); });

// Only records with a UID can make this round trip; a fallback record would be missing from the
// loaded list.
TEST(WatermarkCameraRecordTest, StoredRecordsLoadBack) {
  FakeSharedDefaults defaults;
  Records records = {{"0x1420000005ac8600", "FaceTime HD Camera"}, {"usb-1", "Desk Cam"}};
  WatermarkCameraRecord::store(records, &defaults, stable());
  EXPECT_EQ(WatermarkCameraRecord::load(&defaults, stable()), records);
  // Another channel neither sees nor overwrites them.
  CameraExtensionShared beta(std::string("com.mervanto.desktop.camera.beta"));
  EXPECT_TRUE(WatermarkCameraRecord::load(&defaults, beta).empty());
}

TEST(WatermarkCameraRecordTest, DisplayNames) {
  EXPECT_EQ(WatermarkCameraRecord::fallback().displayName("Mervanto Watermark"),
            "Mervanto Watermark");
  // The extra parentheses are needed because the preprocessor does not group by braces: the comma
  // inside them would split the macro's argument.
  EXPECT_EQ((WatermarkCameraRecord{"A", "Cam"}).displayName("Mervanto Watermark"),
            "Cam - Mervanto Watermark");
  // An empty physical name does not make a record the fallback, so the separator stays.
  EXPECT_EQ((WatermarkCameraRecord{"A", ""}).displayName("Acme Watermark"), " - Acme Watermark");
}

TEST(WatermarkCameraRecordTest, IdentitiesComeFromTheUIDAlone) {
  WatermarkCameraRecord front{"A", "Front"};
  WatermarkCameraRecord renamed{"A", "Renamed"};
  // Comparison includes the name, so the two records differ while the UUIDs below must still
  // agree.
  EXPECT_NE(front, renamed);
  EXPECT_EQ(front.deviceUID(stable()), renamed.deviceUID(stable()));
  EXPECT_EQ(front.sourceStreamUID(stable()), renamed.sourceStreamUID(stable()));
  EXPECT_EQ(front.sinkStreamUID(stable()), renamed.sinkStreamUID(stable()));
  // Fixes the exact strings the UUIDs are derived from; a changed prefix in the records' code
  // fails here even though the comparisons above would still hold.
  EXPECT_EQ(front.deviceUID(stable()), stable().derivedUUID("device:A"));
  EXPECT_EQ(front.sourceStreamUID(stable()), stable().derivedUUID("source:A"));
  EXPECT_EQ(front.sinkStreamUID(stable()), stable().derivedUUID("sink:A"));
  EXPECT_NE(front.deviceUID(stable()), front.sourceStreamUID(stable()));

  WatermarkCameraRecord fallback = WatermarkCameraRecord::fallback();
  EXPECT_TRUE(fallback.isFallback());
  EXPECT_FALSE(front.isFallback());
  // A record with a name but no UID is the fallback too.
  EXPECT_TRUE((WatermarkCameraRecord{"", "Cam"}).isFallback());
  // Compared with a literal and not with the shared object's own answer, so a change of the
  // fallback device's UUID is noticed as well. The two stream UUIDs are only checked to be the
  // shared ones.
  EXPECT_EQ(fallback.deviceUID(stable()).uuidString(), "6A2492B0-51A9-4E52-BF9F-3F42C3A18C64");
  EXPECT_EQ(fallback.sourceStreamUID(stable()), stable().sourceStreamUID());
  EXPECT_EQ(fallback.sinkStreamUID(stable()), stable().sinkStreamUID());
}

}  // namespace
}  // namespace mervanto
