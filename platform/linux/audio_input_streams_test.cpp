// Tests of which input streams of a PipeWire graph record from a microphone, and
// how each is named and given a pid.
#include "platform/linux/audio_input_streams.h"

#include <gtest/gtest.h>

#include <ostream>

namespace mervanto::linuxdesk {

void PrintTo(const AudioInputStream& s, std::ostream* out) {
  *out << "{node " << s.node << (s.fromMicrophone ? ", from a microphone" : "") << ", declared pid "
       << (s.declaredPid ? std::to_string(*s.declaredPid) : "none") << ", connected by "
       << (s.connectedPid ? std::to_string(*s.connectedPid) : "none") << ", binary \"" << s.binary
       << "\"}";
}

namespace {

constexpr uint32_t kMicrophone = 30;
constexpr uint32_t kVirtualSource = 31;
constexpr uint32_t kSink = 32;
constexpr uint32_t kPlayer = 33;
constexpr uint32_t kDuplex = 34;
constexpr uint32_t kStream = 50;
constexpr uint32_t kClient = 40;

// The devices every case starts from, and one input stream of a client.
PipeWireGraph graphWith(PipeWireProperties stream, PipeWireProperties client,
                        std::vector<PipeWireLink> links) {
  PipeWireGraph graph;
  graph.nodes[kMicrophone] = {{"media.class", "Audio/Source"}, {"node.name", "mic"}};
  graph.nodes[kVirtualSource] = {{"media.class", "Audio/Source/Virtual"}};
  graph.nodes[kSink] = {{"media.class", "Audio/Sink"}};
  graph.nodes[kPlayer] = {{"media.class", "Stream/Output/Audio"}};
  graph.nodes[kDuplex] = {{"media.class", "Audio/Duplex"}};
  stream["media.class"] = "Stream/Input/Audio";
  stream["client.id"] = std::to_string(kClient);
  graph.nodes[kStream] = std::move(stream);
  graph.clients[kClient] = std::move(client);
  graph.links = std::move(links);
  return graph;
}

struct StreamCase {
  const char* name;
  PipeWireGraph graph;
  AudioInputStream expected;
};

void PrintTo(const StreamCase& c, std::ostream* out) {
  *out << c.name;
}

const PipeWireProperties kRecorder{{"application.process.binary", "pw-cat"},
                                   {"application.process.id", "4100"},
                                   {"pipewire.sec.pid", "4100"}};

std::vector<StreamCase> streamCases() {
  return {
      {"LinkedFromAMicrophoneRecords",
       graphWith({}, kRecorder, {{kMicrophone, kStream}, {kMicrophone, kStream}}),
       {kStream, true, 4100, 4100, "pw-cat"}},
      {"LinkedFromAVirtualSourceRecords",
       graphWith({}, kRecorder, {{kVirtualSource, kStream}}),
       {kStream, true, 4100, 4100, "pw-cat"}},
      {"LinkedFromADuplexDeviceRecords",
       graphWith({}, kRecorder, {{kDuplex, kStream}}),
       {kStream, true, 4100, 4100, "pw-cat"}},
      {"CaptureOfASinkMonitorDoesNotRecord",
       graphWith({{"stream.capture.sink", "true"}}, kRecorder, {{kSink, kStream}}),
       {kStream, false, 4100, 4100, "pw-cat"}},
      {"StreamFedByAnotherStreamDoesNotRecord",
       graphWith({}, kRecorder, {{kPlayer, kStream}}),
       {kStream, false, 4100, 4100, "pw-cat"}},
      {"UnlinkedStreamDoesNotRecord",
       graphWith({}, kRecorder, {}),
       {kStream, false, 4100, 4100, "pw-cat"}},
      {"LinkFromTheMicrophoneToAnotherNodeDoesNotCount",
       graphWith({}, kRecorder, {{kMicrophone, kSink}}),
       {kStream, false, 4100, 4100, "pw-cat"}},
      {"StreamPidAndBinaryComeBeforeTheClients",
       graphWith(
           {{"application.process.id", "5200"}, {"application.process.binary", "firefox"}},
           {{"application.process.id", "5100"}, {"application.process.binary", "pipewire-pulse"}},
           {{kMicrophone, kStream}}),
       {kStream, true, 5200, std::nullopt, "firefox"}},
      // A client of the PulseAudio layer: the server checked the layer's pid, which
      // is no declared pid.
      {"ServerCheckedPidIsNotTheDeclaredOne",
       graphWith({{"application.name", "Recorder"}},
                 {{"pipewire.sec.pid", "900"}, {"application.name", "pipewire-pulse"}},
                 {{kMicrophone, kStream}}),
       {kStream, true, std::nullopt, 900, "Recorder"}},
      {"UnparsablePidsAreNone",
       graphWith({{"application.process.id", "12ab"}, {"node.name", "rec"}},
                 {{"application.process.id", "-4"}}, {{kMicrophone, kStream}}),
       {kStream, true, std::nullopt, std::nullopt, "rec"}},
      {"ClientNameBeforeTheNodeName",
       graphWith({{"node.name", "rec"}}, {{"application.name", "Client"}}, {}),
       {kStream, false, std::nullopt, std::nullopt, "Client"}},
      // A node's properties are the client's to write, its client's pipewire.sec.pid
      // the server's.
      {"ConnectedPidIsTheClientsNotTheNodes",
       graphWith({{"pipewire.sec.pid", "77"}}, kRecorder, {}),
       {kStream, false, 4100, 4100, "pw-cat"}},
      {"LongNameIsCut",
       graphWith(
           {{"node.name", "rec"}},
           {{"application.process.binary", std::string(100000, 'x')}, {"pipewire.sec.pid", "4100"}},
           {}),
       {kStream, false, std::nullopt, 4100, std::string(kStreamNameLimit, 'x')}},
  };
}

class AudioInputStreamsTest : public testing::TestWithParam<StreamCase> {};

TEST_P(AudioInputStreamsTest, ReadsTheStream) {
  auto streams = audioInputStreams(GetParam().graph);
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_EQ(streams[0], GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Graphs, AudioInputStreamsTest, testing::ValuesIn(streamCases()),
                         [](const testing::TestParamInfo<StreamCase>& tested) {
                           return std::string(tested.param.name);
                         });

struct NameCase {
  const char* name;
  std::string text;
  std::string expected;
};

void PrintTo(const NameCase& c, std::ostream* out) {
  *out << c.name;
}

class StreamNameTest : public testing::TestWithParam<NameCase> {};

TEST_P(StreamNameTest, FitsALineAsUtf8) {
  EXPECT_EQ(streamName(GetParam().text), GetParam().expected);
}

const std::string kLong(kStreamNameLimit, 'a');
constexpr char kReplacement[] = "\xEF\xBF\xBD";

INSTANTIATE_TEST_SUITE_P(
    Names, StreamNameTest,
    testing::Values(
        NameCase{"ShortNameStays", "Caf\xC3\xA9 recorder", "Caf\xC3\xA9 recorder"},
        NameCase{"NameOfTheLimitStays", kLong, kLong},
        NameCase{"LongerNameIsCut", kLong + "b", kLong},
        // "é" is 2 bytes, "😀" 4: a character that would cross the limit is left out.
        NameCase{"TwoByteCharacterEndingAtTheLimitStays", kLong.substr(2) + "\xC3\xA9",
                 kLong.substr(2) + "\xC3\xA9"},
        NameCase{"TwoByteCharacterAcrossTheLimitIsLeftOut", kLong.substr(1) + "\xC3\xA9",
                 kLong.substr(1)},
        NameCase{"FourByteCharacterAcrossTheLimitIsLeftOut", kLong.substr(3) + "\xF0\x9F\x98\x80",
                 kLong.substr(3)},
        NameCase{"StrayByteIsReplaced",
                 "ab\xFF"
                 "cd",
                 std::string("ab") + kReplacement + "cd"},
        NameCase{"SequenceCutShortIsReplaced", "ab\xE2\x82", std::string("ab") + kReplacement},
        NameCase{"ReplacementAcrossTheLimitIsLeftOut", kLong.substr(2) + "\xFF", kLong.substr(2)}),
    [](const testing::TestParamInfo<NameCase>& tested) { return std::string(tested.param.name); });

TEST(AudioInputStreamsListTest, ListsEveryInputStreamByNodeAndNothingElse) {
  PipeWireGraph graph = graphWith({}, kRecorder, {{kMicrophone, kStream}});
  graph.nodes[60] = {{"media.class", "Stream/Input/Audio"}, {"node.name", "other"}};
  graph.nodes[61] = {{"media.class", "Stream/Input/Video"}};
  auto streams = audioInputStreams(graph);
  ASSERT_EQ(streams.size(), 2u);
  EXPECT_EQ(streams[0].node, kStream);
  EXPECT_EQ(streams[1], (AudioInputStream{60, false, std::nullopt, std::nullopt, "other"}));
}

TEST(AudioInputStreamsListTest, ClientThatIsNotListedGivesNothing) {
  PipeWireGraph graph = graphWith({{"node.name", "rec"}}, kRecorder, {});
  graph.clients.clear();
  EXPECT_EQ(audioInputStreams(graph),
            (std::vector<AudioInputStream>{{kStream, false, std::nullopt, std::nullopt, "rec"}}));
}

}  // namespace
}  // namespace mervanto::linuxdesk
