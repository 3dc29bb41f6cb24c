// Tests of a virtual camera's device source: construction, consumer publishing,
// forwarded sink frames, the black and placeholder frames, and retirement.
#include "MervantoLensExtension/extension_device_source.h"

#include <cairo.h>

#include <algorithm>
#include <cstring>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "MervantoLensExtension/extension_test_services.h"
#include "camera-shared/placeholder_message.h"
#include "camera-shared/placeholder_renderer.h"

// Pango's font thread loads the system's default font configuration once per
// process, and fontconfig keeps part of what it parsed there unreachable. That
// memory is fontconfig's own; the leak checker of sanitizer builds is told so.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}

namespace mervanto {
namespace {

using ::testing::ElementsAre;

bool allZero(const PixelBuffer& pixels) {
  return std::all_of(pixels.bytes(), pixels.bytes() + pixels.dataSize(),
                     [](uint8_t byte) { return byte == 0; });
}

// The card for `message` drawn straight into memory, as the device should cache it.
std::vector<uint8_t> reference(const std::string& message, const FontSet* fonts) {
  std::vector<uint8_t> bytes(size_t(1280) * 720 * 4);
  cairo_surface_t* surface =
      cairo_image_surface_create_for_data(bytes.data(), CAIRO_FORMAT_ARGB32, 1280, 720, 1280 * 4);
  cairo_t* context = cairo_create(surface);
  PlaceholderRenderer::draw(context, 1280, 720, message, fonts);
  cairo_destroy(context);
  cairo_surface_destroy(surface);
  return bytes;
}

class DeviceSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    device_ = ExtensionDeviceSource::create(record_, "Mervanto Watermark", t_.services(),
                                            std::make_shared<std::mutex>());
    ASSERT_NE(device_, nullptr);
  }

  FakeStream& source() { return *t_.host.made.at(0).stream; }
  Uuid deviceUID() const { return record_.deviceUID(t_.shared); }
  std::optional<PlistValue> count() {
    return t_.defaults.get(t_.shared.consumerCountDefaultsKey(deviceUID()));
  }
  std::optional<PlistValue> identities() {
    return t_.defaults.get(t_.shared.consumerIdentitiesDefaultsKey(deviceUID()));
  }
  int posted() { return t_.notifyCenter.postCount(t_.shared.consumersChangedNotification()); }

  // Reports readers with these pids, each signed as "app.<pid>".
  void readers(std::vector<int32_t> pids) {
    std::vector<ClientRef> clients;
    for (int32_t pid : pids)
      clients.push_back(std::make_shared<FakeClient>(pid, "app." + std::to_string(pid)));
    source().setStreamingClients(clients);
    device_->consumers();  // waits for the report to be taken in
  }

  // Ticks the placeholder timer once; the frame it sent, if any.
  std::optional<SampleBuffer> tick() {
    size_t before = source().sentCount();
    t_.timers.tick();
    auto sent = source().sent();
    if (sent.size() == before) return std::nullopt;
    return sent.back().buffer;
  }

  // Brings a reader in, lets the black period pass, and returns the first card.
  SampleBuffer firstCard() {
    readers({501});
    tick();
    t_.clock.advance(1.6);
    auto frame = tick();
    EXPECT_TRUE(frame.has_value());
    return frame.value_or(SampleBuffer{});
  }

  TestServices t_;
  WatermarkCameraRecord record_{"USB-1", "Cam"};
  std::shared_ptr<ExtensionDeviceSource> device_;
};

TEST_F(DeviceSourceTest, BuildsTheDeviceAndItsTwoStreamsAndPublishesNoReaders) {
  ASSERT_EQ(t_.host.devices.size(), 1u);
  const FakeDevice& device = *t_.host.devices[0];
  EXPECT_EQ(device.localizedName(), "Cam - Mervanto Watermark");
  EXPECT_EQ(device.deviceID(), deviceUID());
  EXPECT_EQ(device.legacyDeviceID(), deviceUID().uuidString());
  EXPECT_EQ(&device.source(), device_.get());

  ASSERT_EQ(t_.host.made.size(), 2u);
  EXPECT_EQ(t_.host.made[0].localizedName, "Cam - Mervanto Watermark Video");
  EXPECT_EQ(t_.host.made[0].streamID, record_.sourceStreamUID(t_.shared).uuidString());
  EXPECT_EQ(t_.host.made[0].direction, StreamDirection::source);
  EXPECT_EQ(t_.host.made[0].clockType, StreamClockType::hostTime);
  EXPECT_EQ(t_.host.made[1].localizedName, "Cam - Mervanto Watermark Sink");
  EXPECT_EQ(t_.host.made[1].streamID, record_.sinkStreamUID(t_.shared).uuidString());
  EXPECT_EQ(t_.host.made[1].direction, StreamDirection::sink);
  ASSERT_EQ(device.streams.size(), 2u);
  EXPECT_EQ(device.streams[0], t_.host.made[0].stream);
  EXPECT_EQ(device.streams[1], t_.host.made[1].stream);

  StreamFormat format{0x42475241, 1280, 720, MediaDuration{1, 30}};
  EXPECT_THAT(device_->sourceStream().formats(), ElementsAre(format));
  EXPECT_THAT(device_->sinkStream().formats(), ElementsAre(format));

  EXPECT_EQ(count(), PlistValue(int64_t{0}));
  EXPECT_EQ(identities(), PlistValue(PlistArray{}));
  EXPECT_EQ(posted(), 1);
  // The black buffer is taken from the pool once.
  EXPECT_EQ(*t_.host.pixelBuffersCreated, 1);
  EXPECT_TRUE(t_.stopMessages().empty());
}

TEST_F(DeviceSourceTest, AnswersTransportAndModel) {
  EXPECT_EQ(device_->availableProperties(),
            (std::set<DeviceProperty>{DeviceProperty::transportType, DeviceProperty::model}));
  DeviceProperties all =
      device_->deviceProperties({DeviceProperty::transportType, DeviceProperty::model});
  EXPECT_EQ(all.transportType, 0x76697274u);
  EXPECT_EQ(all.model, "com.mervanto.desktop.camera.watermark");
  DeviceProperties modelOnly = device_->deviceProperties({DeviceProperty::model});
  EXPECT_FALSE(modelOnly.transportType.has_value());
  EXPECT_TRUE(device_->setDeviceProperties({}));
}

TEST(DeviceSourceConstruction, RefusedStreamsStopTheProgramWithTheHostsReason) {
  TestServices t;
  t.host.refuseStreams = true;
  auto device = ExtensionDeviceSource::create({"USB-1", "Cam"}, "Base", t.services(),
                                              std::make_shared<std::mutex>());
  EXPECT_EQ(device, nullptr);
  EXPECT_THAT(t.stopMessages(), ElementsAre("Failed to add streams: stream refused"));
}

TEST(DeviceSourceConstruction, WithoutDefaultsNothingIsStoredButTheChangeIsPosted) {
  TestServices t;
  t.defaults.unavailable = true;
  auto device =
      ExtensionDeviceSource::create({}, "Base", t.services(), std::make_shared<std::mutex>());
  ASSERT_NE(device, nullptr);
  EXPECT_FALSE(t.defaults.get(t.shared.consumerCountDefaultsKey(t.shared.deviceUID())));
  EXPECT_EQ(t.notifyCenter.postCount(t.shared.consumersChangedNotification()), 1);
  // The fallback camera bears the base name alone and the fixed UUID.
  EXPECT_EQ(t.host.devices.at(0)->localizedName(), "Base");
  EXPECT_EQ(t.host.devices.at(0)->legacyDeviceID(), "6A2492B0-51A9-4E52-BF9F-3F42C3A18C64");
}

TEST_F(DeviceSourceTest, PublishesEveryChangeOfReadersInOrder) {
  readers({501, 502});
  EXPECT_EQ(count(), PlistValue(int64_t{2}));
  EXPECT_EQ(identities(),
            PlistValue(PlistArray{PlistDictionary{{"id", "app.501"}, {"pid", int64_t{501}}},
                                  PlistDictionary{{"id", "app.502"}, {"pid", int64_t{502}}}}));
  EXPECT_EQ(posted(), 2);

  readers({501, 502});  // the same list: nothing to say
  EXPECT_EQ(posted(), 2);

  readers({502, 501});  // another order is a change
  EXPECT_EQ(posted(), 3);
  EXPECT_EQ(identities(),
            PlistValue(PlistArray{PlistDictionary{{"id", "app.502"}, {"pid", int64_t{502}}},
                                  PlistDictionary{{"id", "app.501"}, {"pid", int64_t{501}}}}));

  readers({});
  EXPECT_EQ(count(), PlistValue(int64_t{0}));
  EXPECT_EQ(identities(), PlistValue(PlistArray{}));
  EXPECT_EQ(posted(), 4);
}

TEST_F(DeviceSourceTest, NamesReadersByTheHostsIdentifierElseTheirSignatureElseTheirPid) {
  t_.codeSigning.set(602, {kSecSuccess, "com.example.call", kSecSuccess});
  t_.codeSigning.set(603, {kSecCSNoSuchCode, std::nullopt, kSecSuccess});
  source().setStreamingClients({std::make_shared<FakeClient>(601, "com.example.meet"),
                                std::make_shared<FakeClient>(602, std::nullopt),
                                std::make_shared<FakeClient>(603, std::nullopt),
                                std::make_shared<FakeClient>(604, std::nullopt)});
  EXPECT_THAT(
      device_->consumers(),
      ElementsAre(SourceConsumer{"com.example.meet", 601}, SourceConsumer{"com.example.call", 602},
                  SourceConsumer{"pid.603", 603}, SourceConsumer{"pid.604", 604}));
}

TEST_F(DeviceSourceTest, ReadersStartAThirtyHertzTimerAndShowBlackForOneAndAHalfSeconds) {
  EXPECT_EQ(t_.timers.started(), 0);
  readers({501});
  ASSERT_EQ(t_.timers.running(), 1);
  EXPECT_THAT(t_.timers.periods(), ElementsAre(1.0 / 30));

  auto first = tick();
  ASSERT_TRUE(first);
  EXPECT_TRUE(allZero(*first->pixels));
  EXPECT_EQ(first->presentationSeconds, t_.clock.now());
  EXPECT_EQ(first->duration, (MediaDuration{1, 30}));
  EXPECT_EQ(source().sent().back().hostTimeNanoseconds, uint64_t(t_.clock.now() * 1e9));

  t_.clock.advance(1.5);
  auto edge = tick();
  ASSERT_TRUE(edge);
  EXPECT_EQ(edge->pixels, first->pixels) << "still black at exactly 1.5 s";

  t_.clock.advance(0.01);
  auto card = tick();
  ASSERT_TRUE(card);
  EXPECT_FALSE(allZero(*card->pixels));
  // A second reader does not restart the period.
  readers({501, 502});
  EXPECT_EQ(t_.timers.started(), 1);
  EXPECT_EQ(tick()->pixels, card->pixels);

  readers({});
  EXPECT_EQ(t_.timers.running(), 0);
  EXPECT_FALSE(tick());
}

TEST_F(DeviceSourceTest, TheCardIsTheRenderedTextOfTheHelpersState) {
  struct Case {
    std::optional<double> heartbeatAge;
    PlaceholderMessage kind;
  };
  for (const Case& c :
       {Case{4.9, PlaceholderMessage::starting}, Case{5.0, PlaceholderMessage::openApp},
        Case{60.0, PlaceholderMessage::openApp}, Case{std::nullopt, PlaceholderMessage::openApp}}) {
    SCOPED_TRACE(c.heartbeatAge ? std::to_string(*c.heartbeatAge) : "no heartbeat");
    TestServices t;
    auto device = ExtensionDeviceSource::create({}, "Mervanto Watermark", t.services(),
                                                std::make_shared<std::mutex>());
    FakeStream& stream = *t.host.made.at(0).stream;
    stream.setStreamingClients({std::make_shared<FakeClient>(501, "app")});
    device->consumers();
    t.timers.tick();
    t.clock.advance(1.6);
    // The text is chosen at the first tick after the black period.
    if (c.heartbeatAge) t.heartbeat(*c.heartbeatAge);
    t.timers.tick();

    std::string expected = text(c.kind, nullptr, t.shared);
    EXPECT_THAT(device->placeholderTexts(), ElementsAre(expected));
    const PixelBuffer& sent = *stream.sent().back().buffer.pixels;
    std::vector<uint8_t> drawn = reference(expected, t.fonts.get());
    ASSERT_EQ(sent.dataSize(), drawn.size());
    EXPECT_EQ(std::memcmp(sent.bytes(), drawn.data(), drawn.size()), 0);
  }
}

TEST_F(DeviceSourceTest, TheTextFollowsTheHeartbeatWithinASecondAndComesFromTheCache) {
  t_.heartbeat(0.5);
  SampleBuffer starting = firstCard();
  std::string startingText = text(PlaceholderMessage::starting, nullptr, t_.shared);
  std::string openAppText = text(PlaceholderMessage::openApp, nullptr, t_.shared);
  EXPECT_THAT(device_->placeholderTexts(), ElementsAre(startingText));

  // The helper goes away; the text is not looked at again before a second passed.
  t_.defaults.erase(t_.shared.helperHeartbeatDefaultsKey());
  t_.clock.advance(0.9);
  EXPECT_EQ(tick()->pixels, starting.pixels);
  t_.clock.advance(0.1);
  SampleBuffer openApp = *tick();
  EXPECT_NE(openApp.pixels, starting.pixels);
  EXPECT_THAT(device_->placeholderTexts(),
              ::testing::UnorderedElementsAre(startingText, openAppText));

  // The helper is back: its card is the one drawn before, and nothing is drawn anew.
  int created = *t_.host.pixelBuffersCreated;
  EXPECT_EQ(created, 3);  // black and two cards
  t_.clock.advance(1.0);
  t_.heartbeat(0.0);
  EXPECT_EQ(tick()->pixels, starting.pixels);
  t_.heartbeat(10.0);
  t_.clock.advance(1.0);
  EXPECT_EQ(tick()->pixels, openApp.pixels);
  EXPECT_EQ(*t_.host.pixelBuffersCreated, created);
}

TEST_F(DeviceSourceTest, WithoutPoolBuffersTheCardFallsBackToBlack) {
  t_.host.pixelBuffersFailing->store(true);
  SampleBuffer card = firstCard();
  EXPECT_TRUE(allZero(*card.pixels));
  EXPECT_TRUE(device_->placeholderTexts().empty());
}

TEST(DeviceSourcePool, WithoutAPoolNoFrameIsMade) {
  TestServices t;
  t.host.refusePools = true;
  auto device =
      ExtensionDeviceSource::create({}, "Base", t.services(), std::make_shared<std::mutex>());
  t.host.made.at(0).stream->setStreamingClients({std::make_shared<FakeClient>(501, "app")});
  device->consumers();
  t.timers.tick();
  t.clock.advance(2);
  t.timers.tick();
  EXPECT_EQ(t.host.made.at(0).stream->sentCount(), 0u);
}

TEST_F(DeviceSourceTest, SinkFramesGoOutUnchangedOnTheCallersThreadAndStopThePlaceholder) {
  readers({501});
  tick();
  auto pixels = std::make_shared<FakePixelBuffer>(4, 4);
  SampleBuffer frame{pixels, 12.25, MediaDuration{1, 30}};
  // Sent before the state queue has seen the frame: nothing waits for it.
  device_->forwardSinkFrame(frame);
  auto sent = source().sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].buffer.pixels, pixels);
  EXPECT_EQ(sent[1].buffer.presentationSeconds, 12.25);
  EXPECT_EQ(sent[1].hostTimeNanoseconds, 12250000000u);

  EXPECT_TRUE(device_->sinkFeeding());
  EXPECT_FALSE(device_->placeholderTimerRunning());
  // What runs while the camera is fed is the check of the feed's age alone.
  EXPECT_TRUE(device_->feedCheckRunning());
  EXPECT_EQ(t_.timers.running(), 1);
}

TEST_F(DeviceSourceTest, FeedingExpiresTwoSecondsAfterTheLastFrame) {
  readers({501});
  device_->forwardSinkFrame({std::make_shared<FakePixelBuffer>(4, 4), 1.0});
  ASSERT_TRUE(device_->sinkFeeding());
  ASSERT_TRUE(device_->feedCheckRunning());
  EXPECT_EQ(t_.timers.periods().back(), 0.25);
  t_.clock.advance(2.0);
  t_.timers.tick();
  EXPECT_TRUE(device_->sinkFeeding());
  t_.clock.advance(0.01);
  t_.timers.tick();
  EXPECT_FALSE(device_->sinkFeeding());
  EXPECT_FALSE(device_->feedCheckRunning());
  EXPECT_TRUE(device_->placeholderTimerRunning());
}

// A helper that holds the sink but sends nothing (hung, or stopped with SIGSTOP):
// its readers are not left without frames. They get black and then the card, as
// when the sink stops, and the helper's frames take over again when they resume.
TEST_F(DeviceSourceTest, AStalledFeedGivesWayToBlackAndTheCardUntilItResumes) {
  SampleBuffer card = firstCard();
  device_->setSinkFeeding(true);
  ASSERT_TRUE(device_->sinkFeeding());
  auto pixels = std::make_shared<FakePixelBuffer>(4, 4);
  for (int i = 0; i < 30; ++i) {
    t_.clock.advance(1.0 / 30);
    device_->forwardSinkFrame({pixels, t_.clock.now()});
    // Nothing but the helper's frames reaches the readers.
    EXPECT_FALSE(tick());
  }
  size_t fed = source().sentCount();

  // The frames stop; the sink stays started.
  t_.clock.advance(1.0);
  EXPECT_FALSE(tick());
  t_.clock.advance(0.95);
  EXPECT_FALSE(tick());
  EXPECT_TRUE(device_->sinkFeeding());
  t_.clock.advance(0.1);
  EXPECT_FALSE(tick());  // this tick ends the feed and starts the placeholder
  EXPECT_FALSE(device_->sinkFeeding());
  EXPECT_EQ(t_.log.count("info: sink: feed stalled, no frame for 2 s"), 1);
  auto black = tick();
  ASSERT_TRUE(black);
  EXPECT_TRUE(allZero(*black->pixels));
  t_.clock.advance(1.6);
  auto again = tick();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->pixels, card.pixels);
  EXPECT_EQ(source().sentCount(), fed + 2);

  // The helper goes on: its frames take over at once, the placeholder stops.
  device_->forwardSinkFrame({pixels, t_.clock.now()});
  EXPECT_EQ(source().sent().back().buffer.pixels, pixels);
  EXPECT_TRUE(device_->sinkFeeding());
  EXPECT_FALSE(device_->placeholderTimerRunning());
  EXPECT_TRUE(device_->feedCheckRunning());
  EXPECT_EQ(t_.log.count("info: sink: feed resumed"), 1);
  EXPECT_FALSE(tick());

  // And when it stalls again, the placeholder comes back, starting with black.
  t_.clock.advance(2.1);
  tick();
  EXPECT_FALSE(device_->sinkFeeding());
  EXPECT_TRUE(allZero(*tick()->pixels));
  EXPECT_EQ(t_.log.count("info: sink: feed stalled, no frame for 2 s"), 2);
}

// A started sink that never sends a frame gets two seconds for the first one.
TEST_F(DeviceSourceTest, AStartedSinkWithoutFramesStopsCountingAsFeedingAfterTwoSeconds) {
  readers({501});
  t_.clock.advance(60);  // long after anything was fed
  device_->setSinkFeeding(true);
  EXPECT_TRUE(device_->sinkFeeding());
  t_.clock.advance(2.0);
  EXPECT_FALSE(tick());
  EXPECT_TRUE(device_->sinkFeeding());
  t_.clock.advance(0.1);
  tick();
  EXPECT_FALSE(device_->sinkFeeding());
  EXPECT_TRUE(allZero(*tick()->pixels));
}

// The check runs only while the camera counts as fed, and ends with the sink's stop.
TEST_F(DeviceSourceTest, TheFeedCheckRunsOnlyWhileFeeding) {
  EXPECT_FALSE(device_->feedCheckRunning());
  readers({501});
  EXPECT_FALSE(device_->feedCheckRunning());
  device_->setSinkFeeding(true);
  EXPECT_TRUE(device_->feedCheckRunning());
  device_->setSinkFeeding(false);
  EXPECT_FALSE(device_->feedCheckRunning());
  EXPECT_EQ(t_.timers.running(), 1);  // the placeholder's
  // Without readers the feed is still checked; a stop after a stall changes nothing.
  readers({});
  device_->setSinkFeeding(true);
  ASSERT_TRUE(device_->feedCheckRunning());
  t_.clock.advance(2.5);
  t_.timers.tick();
  EXPECT_FALSE(device_->sinkFeeding());
  EXPECT_EQ(t_.timers.running(), 0);
  device_->setSinkFeeding(false);
  EXPECT_EQ(t_.timers.running(), 0);
  EXPECT_EQ(t_.log.count("info: sink: feed resumed"), 0);
}

TEST_F(DeviceSourceTest, AfterTheSinkStopsThePlaceholderStartsAgainWithBlack) {
  SampleBuffer card = firstCard();
  EXPECT_FALSE(allZero(*card.pixels));

  device_->setSinkFeeding(true);
  EXPECT_FALSE(device_->placeholderTimerRunning());
  t_.clock.advance(5);
  device_->setSinkFeeding(false);
  EXPECT_TRUE(device_->placeholderTimerRunning());
  EXPECT_EQ(t_.timers.started(), 3);  // placeholder, feed check, placeholder
  EXPECT_TRUE(allZero(*tick()->pixels));
  t_.clock.advance(1.6);
  EXPECT_EQ(tick()->pixels, card.pixels);
}

TEST_F(DeviceSourceTest, ARetiredDevicePublishesNoReadersAndIgnoresLaterReports) {
  readers({501});
  ASSERT_TRUE(device_->placeholderTimerRunning());
  int before = posted();

  device_->setSinkFeeding(true);
  ASSERT_TRUE(device_->feedCheckRunning());
  device_->retire();
  EXPECT_FALSE(device_->feedCheckRunning());
  EXPECT_EQ(count(), PlistValue(int64_t{0}));
  EXPECT_EQ(identities(), PlistValue(PlistArray{}));
  EXPECT_EQ(posted(), before + 1);
  EXPECT_FALSE(device_->placeholderTimerRunning());
  EXPECT_FALSE(source().observed());

  device_->setConsumers({SourceConsumer{"app", 7}});
  EXPECT_TRUE(device_->consumers().empty());
  EXPECT_EQ(count(), PlistValue(int64_t{0}));
  EXPECT_EQ(posted(), before + 1);
  EXPECT_FALSE(device_->placeholderTimerRunning());
}

TEST_F(DeviceSourceTest, ADestroyedDeviceEndsItsTimerAndItsObservation) {
  readers({501});
  FakeStream& stream = source();
  device_.reset();
  EXPECT_EQ(t_.timers.tick(), 0);
  stream.setStreamingClients({});
  EXPECT_FALSE(stream.observed());
}

}  // namespace
}  // namespace mervanto
