// Tests of the source stream: how it is made, what it answers, the host time of a
// sent frame, and the reports of its readers.
#include "MervantoLensExtension/extension_stream_source.h"

#include <cmath>
#include <limits>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "test-support/capturing_log.h"
#include "test-support/fake_camera_extension_host.h"
#include "test-support/fake_code_signing.h"

namespace mervanto {
namespace {

using ::testing::ElementsAre;

// Drives a source stream against a fake host, fake signing and a captured log, and checks what
// comes out at each end. The fixture builds the stream once per test; the tests then either call
// it as the host would or change the fake stream's clients. Frames are read back from the fake
// stream, while consumer reports collect in reports_ in the order they arrive. The last test needs
// no stream and checks the consumer value alone.
class StreamSourceTest : public ::testing::Test {
 protected:
  StreamSourceTest()
      : source_("Cam Video", "STREAM-UID", format_, host_, signing_,
                Logger(log_, "com.mervanto.desktop.camera", "extension"),
                [this](std::vector<SourceConsumer> consumers) { reports_.push_back(consumers); }) {}

  // Looks up the first stream the host made; at() throws if there is none, so a failed
  // construction shows as a test failure.
  FakeStream& stream() { return *host_.made.at(0).stream; }

  StreamFormat format_{0x42475241, 1280, 720, MediaDuration{1, 30}};
  FakeCameraExtensionHost host_;
  FakeCodeSigning signing_;
  CapturingLog log_;
  std::vector<std::vector<SourceConsumer>> reports_;
  // Declared last because its constructor uses the members above: they are built before it and
  // destroyed after it, so its callback can reach reports_ for as long as it exists.
  ExtensionStreamSource source_;
};

TEST_F(StreamSourceTest, IsASourceStreamOnTheHostClockThatAdmitsEveryone) {
  ASSERT_EQ(host_.made.size(), 1u);
  EXPECT_EQ(host_.made[0].localizedName, "Cam Video");
  EXPECT_EQ(host_.made[0].streamID, "STREAM-UID");
  EXPECT_EQ(host_.made[0].direction, StreamDirection::source);
  EXPECT_EQ(host_.made[0].clockType, StreamClockType::hostTime);
  // Compares addresses: the host must hold this very object as the stream's source.
  EXPECT_EQ(host_.made[0].source, &source_);
  EXPECT_EQ(source_.stream(), host_.made[0].stream);

  EXPECT_THAT(source_.formats(), ElementsAre(format_));
  EXPECT_EQ(
      source_.availableProperties(),
      (std::set<StreamProperty>{StreamProperty::activeFormatIndex, StreamProperty::frameDuration}));
  StreamProperties all =
      source_.streamProperties({StreamProperty::activeFormatIndex, StreamProperty::frameDuration});
  EXPECT_EQ(all.activeFormatIndex, 0);
  EXPECT_EQ(all.frameDuration, (MediaDuration{1, 30}));
  // Asking for the frame duration alone must leave the format index unset, not 0.
  EXPECT_EQ(source_.streamProperties({StreamProperty::frameDuration}).activeFormatIndex,
            std::nullopt);
  EXPECT_TRUE(source_.setStreamProperties({}));
  // The client has pid 9 and no identifier, and is still let in.
  EXPECT_TRUE(source_.authorizedToStartStream(std::make_shared<FakeClient>(9, std::nullopt)));
}

TEST_F(StreamSourceTest, StartAndStopAreOnlyLogged) {
  EXPECT_TRUE(source_.startStream());
  EXPECT_TRUE(source_.stopStream());
  EXPECT_THAT(log_.lines(),
              ElementsAre("info: source: consumer started", "info: source: consumer stopped"));
  EXPECT_THAT(log_.records().at(0).subsystem, "com.mervanto.desktop.camera");
  EXPECT_THAT(log_.records().at(0).category, "extension");
  // Starting and stopping does not count as a change of readers, so no report is made.
  EXPECT_TRUE(reports_.empty());
}

TEST_F(StreamSourceTest, SendsFramesStampedWithTheirPresentationTimeInNanoseconds) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double seconds;
    std::optional<uint64_t> hostTime;
  };
  // The cases sit around the limits of the conversion. 2.9 ns truncates to 2 and -0.5 ns to 0,
  // while exactly -1 ns is already refused. 1.5e10 s is 1.5e19 ns, too large for a signed 64-bit
  // count but below 2^64, about 1.84e19; 1.9e10 s lies above it.
  for (const Case& c :
       {Case{0.0, 0u}, Case{12.25, 12250000000u}, Case{1e-9 * 2.9, 2u}, Case{-0.5e-9, 0u},
        Case{-1e-9, std::nullopt}, Case{-1.0, std::nullopt}, Case{1.5e10, 15000000000000000000u},
        Case{1.9e10, std::nullopt}, Case{std::nan(""), std::nullopt}, Case{inf, std::nullopt},
        Case{-inf, std::nullopt}}) {
    SCOPED_TRACE(c.seconds);
    // The fake stream keeps its frames across the cases, so each case is judged by the growth of
    // the count.
    size_t before = stream().sentCount();
    auto pixels = std::make_shared<FakePixelBuffer>(2, 2);
    EXPECT_EQ(source_.send({pixels, c.seconds}), c.hostTime.has_value());
    auto sent = stream().sent();
    if (!c.hostTime) {
      EXPECT_EQ(sent.size(), before);
      continue;
    }
    ASSERT_EQ(sent.size(), before + 1);
    EXPECT_EQ(sent.back().hostTimeNanoseconds, *c.hostTime);
    // Compares pointers: the frame must carry the same pixel buffer, not a copy.
    EXPECT_EQ(sent.back().buffer.pixels, pixels);
  }
}

TEST_F(StreamSourceTest, ReportsEachChangeOfReadersUntilTheObservationStops) {
  // Only pid 22 gets a signing answer, so the three clients below take different routes: 21 brings
  // its own identifier, 22 is resolved through signing, and 23 falls back to "pid.23".
  signing_.set(22, {kSecSuccess, "com.example.resolved", kSecSuccess});
  // Readers present before the observation are not reported by themselves.
  EXPECT_TRUE(reports_.empty());
  stream().setStreamingClients({std::make_shared<FakeClient>(21, "com.example.meet"),
                                std::make_shared<FakeClient>(22, std::nullopt),
                                std::make_shared<FakeClient>(23, std::nullopt)});
  // Losing the last reader is a change too and gives a second, empty report.
  stream().setStreamingClients({});
  EXPECT_THAT(reports_, ElementsAre(ElementsAre(SourceConsumer{"com.example.meet", 21},
                                                SourceConsumer{"com.example.resolved", 22},
                                                SourceConsumer{"pid.23", 23}),
                                    ElementsAre()));

  source_.stopObservingConsumers();
  EXPECT_FALSE(stream().observed());
  stream().setStreamingClients({std::make_shared<FakeClient>(24, "x")});
  // Still the two earlier reports: the client set after the stop added none.
  EXPECT_EQ(reports_.size(), 2u);
  source_.stopObservingConsumers();  // twice is harmless
}

TEST(SourceConsumerTest, StoresItsIdentityAndPid) {
  EXPECT_EQ(SourceConsumer({"pid.7", 7}).plist(),
            PlistValue(PlistDictionary{{"id", "pid.7"}, {"pid", int64_t{7}}}));
  // Equality covers both fields: a different pid or a different id is enough to make two consumers
  // unequal.
  EXPECT_NE(SourceConsumer({"a", 7}), SourceConsumer({"a", 8}));
  EXPECT_NE(SourceConsumer({"a", 7}), SourceConsumer({"b", 7}));
}

}  // namespace
}  // namespace mervanto
