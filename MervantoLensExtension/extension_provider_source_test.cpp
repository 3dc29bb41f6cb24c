// Tests of the provider: the published cameras follow the stored camera list.
#include "MervantoLensExtension/extension_provider_source.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "MervantoLensExtension/extension_test_services.h"
#include "camera-shared/watermark_camera_record.h"

namespace mervanto {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

// Runs the provider against the fake services in t_ and compares what the fake host publishes,
// what the provider keeps and what is logged. A test may store records or a base name before
// start(); after a later edit it calls announce(), since storing alone triggers no pass. Results
// are checked straight after announce(), so the tests count on the pass being finished when the
// post returns. provider() and publishedNames() read the host's provider and belong after start().
class ProviderSourceTest : public ::testing::Test {
 protected:
  void start() {
    provider_ = ExtensionProviderSource::create(t_.services());
    ASSERT_NE(provider_, nullptr);
  }

  void storeCameras(const std::vector<WatermarkCameraRecord>& records) {
    auto defaults = t_.defaults.open("group.com.mervanto.desktop.camera");
    WatermarkCameraRecord::store(records, defaults.get(), t_.shared);
  }
  void setBaseName(const std::string& name) {
    t_.defaults.put(t_.shared.cameraNameDefaultsKey(), name);
  }
  // What the helper does after storing the list.
  void announce() { t_.notifyCenter.post(t_.shared.camerasChangedNotification()); }

  FakeProvider& provider() { return *t_.host.provider; }
  std::vector<std::string> publishedNames() {
    std::vector<std::string> names;
    for (const auto& device : provider().devices())
      names.push_back(device->localizedName());
    return names;
  }
  int logged(const std::string& line) { return t_.log.count(line); }

  TestServices t_;
  WatermarkCameraRecord a_{"USB-A", "Cam A"};
  WatermarkCameraRecord b_{"USB-B", "Cam B"};
  std::shared_ptr<ExtensionProviderSource> provider_;
};

TEST_F(ProviderSourceTest, WithoutAStoredListPublishesTheFallbackCamera) {
  start();
  EXPECT_EQ(&provider().source(), provider_.get());
  EXPECT_EQ(provider_->provider(), t_.host.provider);
  ASSERT_EQ(provider().devices().size(), 1u);
  auto device = provider().devices()[0];
  EXPECT_EQ(device->localizedName(), "Mervanto Watermark");
  EXPECT_EQ(device->deviceID().uuidString(), "6A2492B0-51A9-4E52-BF9F-3F42C3A18C64");
  EXPECT_EQ(device->legacyDeviceID(), "6A2492B0-51A9-4E52-BF9F-3F42C3A18C64");
  EXPECT_EQ(t_.host.made.at(0).streamID, "A2E52F80-BE0E-4F32-98F1-1BDB1E4CB3E4");
  EXPECT_EQ(t_.host.made.at(1).streamID, "C4E3F1A6-7D14-4B0B-8E00-5E7C8B2ADF12");
  EXPECT_THAT(provider_->deviceSources(), ElementsAre(::testing::Key(t_.shared.deviceUID())));
  // One line means one pass: create() synchronises once, and subscribing does not add a second.
  EXPECT_EQ(logged("info: published 1 watermark device(s)"), 1);
  EXPECT_EQ(t_.notifyCenter.observerCount("com.mervanto.desktop.camera.camerasChanged"), 1u);
}

TEST_F(ProviderSourceTest, AnswersAsTheMakersProvider) {
  start();
  EXPECT_TRUE(provider_->connect(std::make_shared<FakeClient>(5, std::nullopt)));
  provider_->disconnect(nullptr);
  EXPECT_EQ(provider_->availableProperties(),
            std::set<ProviderProperty>{ProviderProperty::manufacturer});
  EXPECT_EQ(provider_->providerProperties({ProviderProperty::manufacturer}).manufacturer,
            "Mervanto");
  // A property that was not asked for is left unset, not returned as empty text.
  EXPECT_EQ(provider_->providerProperties({}).manufacturer, std::nullopt);
  EXPECT_TRUE(provider_->setProviderProperties({}));
}

TEST_F(ProviderSourceTest, AStoredCameraReplacesTheFallbackWhichIsRetiredFirst) {
  start();
  // Holding this pointer keeps the device alive after its removal, so the checks below show the
  // effect of retiring it and not of its destruction.
  auto fallback = provider_->deviceSources().at(t_.shared.deviceUID());
  FakeStream& fallbackSource = *t_.host.made.at(0).stream;
  // Gives the fallback one reader, so that retiring it has something to withdraw.
  fallbackSource.setStreamingClients({std::make_shared<FakeClient>(501, "app")});
  ASSERT_EQ(fallback->consumers().size(), 1u);

  storeCameras({a_});
  announce();
  EXPECT_THAT(publishedNames(), ElementsAre("Cam A - Mervanto Watermark"));
  EXPECT_THAT(provider_->deviceSources(), ElementsAre(::testing::Key(a_.deviceUID(t_.shared))));
  // Retired: its readers are withdrawn and later reports are not followed.
  EXPECT_EQ(t_.defaults.get(t_.shared.consumerCountDefaultsKey(t_.shared.deviceUID())),
            PlistValue(int64_t{0}));
  EXPECT_FALSE(fallbackSource.observed());
  // The log count is cumulative: one line from start() and one from the pass that swapped the
  // fallback for Cam A.
  EXPECT_EQ(logged("info: published 1 watermark device(s)"), 2);

  // The same list again: nothing is made or withdrawn, and the count is logged again.
  size_t made = t_.host.devices.size();
  announce();
  EXPECT_EQ(t_.host.devices.size(), made);
  EXPECT_THAT(publishedNames(), ElementsAre("Cam A - Mervanto Watermark"));
  EXPECT_EQ(logged("info: published 1 watermark device(s)"), 3);

  storeCameras({a_, b_});
  announce();
  // The order is certain here: Cam A was already published, and this pass adds only Cam B.
  EXPECT_THAT(publishedNames(),
              ElementsAre("Cam A - Mervanto Watermark", "Cam B - Mervanto Watermark"));
  EXPECT_EQ(logged("info: published 2 watermark device(s)"), 1);

  storeCameras({});
  announce();
  // An emptied list brings the fallback back in the same pass that withdraws both cameras.
  EXPECT_THAT(publishedNames(), ElementsAre("Mervanto Watermark"));
}

TEST_F(ProviderSourceTest, NamesAreGivenAtCreationOnly) {
  setBaseName("Acme Watermark");
  storeCameras({a_});
  start();
  setBaseName("Other Watermark");
  // The renamed record keeps USB-A and so the same device UUID. The pass therefore leaves the
  // device named "Cam A - Acme Watermark" alone, while Cam B is new and takes the base name stored
  // by now.
  storeCameras({WatermarkCameraRecord{"USB-A", "Renamed"}, b_});
  announce();
  EXPECT_THAT(publishedNames(), ElementsAre("Cam A - Acme Watermark", "Cam B - Other Watermark"));
}

// The fallback is named by the base name alone, while a stored camera puts its own name and a
// separator before it. Switching between the two makes a new device each time, so both forms are
// seen.
TEST_F(ProviderSourceTest, AnEmptyBaseNameIsUsedAsItIs) {
  setBaseName("");
  start();
  storeCameras({a_});
  announce();
  storeCameras({});
  announce();
  EXPECT_THAT(publishedNames(), ElementsAre(""));
  storeCameras({a_});
  announce();
  EXPECT_THAT(publishedNames(), ElementsAre("Cam A - "));
}

TEST_F(ProviderSourceTest, WithoutDefaultsTheFallbackBearsTheDefaultName) {
  // With no suite to open, neither a base name nor a list can be read, so both defaults apply
  // together.
  t_.defaults.unavailable = true;
  start();
  EXPECT_THAT(publishedNames(), ElementsAre("Mervanto Watermark"));
}

TEST_F(ProviderSourceTest, ARefusedCameraIsLoggedAndTriedAgainAtTheNextChange) {
  start();
  provider().refuseAdding.insert("Cam A - Mervanto Watermark");
  storeCameras({a_, b_});
  announce();
  EXPECT_EQ(logged("error: addDevice failed: add refused"), 1);
  // The refusal of Cam A does not end the pass; Cam B is still added.
  EXPECT_THAT(publishedNames(), ElementsAre("Cam B - Mervanto Watermark"));
  // One line comes from the fallback at start and one from this pass, which counts the single
  // device kept and not the two records stored.
  EXPECT_EQ(logged("info: published 1 watermark device(s)"), 2);

  provider().refuseAdding.clear();
  announce();
  // Cam A now joins after Cam B, so the order is left out of the comparison.
  EXPECT_THAT(publishedNames(),
              UnorderedElementsAre("Cam A - Mervanto Watermark", "Cam B - Mervanto Watermark"));
  EXPECT_EQ(provider_->deviceSources().size(), 2u);
}

TEST_F(ProviderSourceTest, ARefusedRemovalIsLoggedAndTheCameraForgotten) {
  storeCameras({a_});
  start();
  provider().refuseRemoving.insert("Cam A - Mervanto Watermark");
  storeCameras({b_});
  announce();
  EXPECT_EQ(logged("error: removeDevice failed: remove refused"), 1);
  // Looks at the provider's own map, not at publishedNames(), because the host refused to let Cam
  // A go and the two may differ.
  EXPECT_THAT(provider_->deviceSources(), ElementsAre(::testing::Key(b_.deviceUID(t_.shared))));
  // Retired all the same.
  EXPECT_EQ(t_.defaults.get(t_.shared.consumerCountDefaultsKey(a_.deviceUID(t_.shared))),
            PlistValue(int64_t{0}));
}

TEST_F(ProviderSourceTest, OfRecordsForOnePhysicalCameraTheFirstIsPublished) {
  storeCameras({a_, b_, WatermarkCameraRecord{"USB-A", "Cam A again"}});
  start();
  // Both cameras are added in one pass, which goes by UUID and not by the order of the records, so
  // the order is not compared.
  EXPECT_THAT(publishedNames(),
              UnorderedElementsAre("Cam A - Mervanto Watermark", "Cam B - Mervanto Watermark"));
  // The third record shares USB-A with the first and is dropped; comparing the whole record shows
  // that its name did not overwrite "Cam A".
  EXPECT_EQ(provider_->deviceSources().at(a_.deviceUID(t_.shared))->record(), a_);
}

TEST_F(ProviderSourceTest, ACameraWhoseStreamsAreRefusedStopsTheProgram) {
  t_.host.refuseStreams = true;
  start();
  EXPECT_THAT(t_.stopMessages(), ElementsAre("Failed to add streams: stream refused"));
  // In tests the stop handler returns, so the pass goes on without the device and the host is
  // never asked to add it. The provider itself is still made, which is why start() succeeds.
  EXPECT_TRUE(provider().devices().empty());
}

TEST_F(ProviderSourceTest, AProviderThatIsGoneStopsObserving) {
  start();
  // This drops the last strong reference, as the handler holds only a weak one, so the destructor
  // runs here and ends the observation.
  provider_.reset();
  EXPECT_EQ(t_.notifyCenter.observerCount("com.mervanto.desktop.camera.camerasChanged"), 0u);
  // Posting with no observer left must do nothing; in particular it must not reach the destroyed
  // provider.
  announce();
}

}  // namespace
}  // namespace mervanto
