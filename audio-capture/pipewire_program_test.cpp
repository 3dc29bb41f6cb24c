// Tests of the Soundsiphon program on the Linux desktop, against a private PipeWire
// server with a null sink: what it captures, how every capture ends, and what the
// server is left with.
#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "platform/simdesk/wav_file.h"
#include "test-support/audio_records.h"
#include "test-support/private_pipewire.h"
#include "test-support/process_harness.h"
#include "test-support/test_directory.h"

namespace mervanto {
namespace {

// Generous bounds: the sanitizer build is slow and the machine may be busy.
constexpr double kWait = 20;
constexpr size_t kRecord = kRecordBytes;
constexpr char kNodePrefix[] = "com.mervanto.desktop.system-audio.";

double monotonic() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

double rms(const std::vector<int16_t>& samples) {
  double sum = 0;
  for (int16_t s : samples)
    sum += static_cast<double>(s) * s;
  return samples.empty() ? 0 : std::sqrt(sum / static_cast<double>(samples.size()));
}

// Reads records as a host does and keeps, for each, how late it came against its
// place in time (n × 20 ms after the first): its lag. The least lag over a stretch
// is the delivery's own delay, free of the scheduling of any one read. Records
// that the program loses make the lag grow by their time from then on; records
// that run ahead of real time make it shrink.
class RecordTimes {
 public:
  explicit RecordTimes(ChildProcess& program) : program_(program) {}

  // Reads for `seconds`; answers the samples of the whole records that came.
  std::vector<int16_t> readFor(double seconds) {
    std::vector<int16_t> samples;
    double end = monotonic() + seconds;
    while (monotonic() < end) {
      // Short reads, so that each record's time is within 2 ms of its arrival.
      pending_ += program_.readToEnd(0.002);
      double now = monotonic();
      size_t whole = pending_.size() / kRecord * kRecord;
      if (whole == 0) continue;
      auto records = recordSamples(pending_.substr(0, whole));
      pending_.erase(0, whole);
      for (size_t k = 0; k < whole / kRecord; ++k) {
        if (lags_.empty()) first_ = now;
        lags_.push_back(now - first_ - 0.02 * static_cast<double>(lags_.size()));
      }
      samples.insert(samples.end(), records.begin(), records.end());
    }
    return samples;
  }

  // The least lag of the records of the last `seconds` of records (50 a second).
  double leastLagOfLast(double seconds) const {
    auto count = std::min(lags_.size(), static_cast<size_t>(seconds * 50));
    return *std::min_element(lags_.end() - static_cast<ptrdiff_t>(count), lags_.end());
  }

  size_t count() const { return lags_.size(); }

 private:
  ChildProcess& program_;
  std::string pending_;
  std::vector<double> lags_;
  double first_ = 0;
};

class SoundsiphonPipeWireTest : public testing::Test {
 protected:
  void SetUp() override {
    configure();
    std::string error;
    ASSERT_TRUE(server.start(kWait, &error)) << error;
  }

  // The server's settings before it starts.
  virtual void configure() {}

  std::map<std::string, std::string> environment() {
    auto environment = server.environment();
    environment["MERVANTO_PLATFORM"] = "linux";
    return environment;
  }

  std::unique_ptr<ChildProcess> start(const std::vector<std::string>& arguments) {
    return std::make_unique<ChildProcess>(SOUNDSIPHON_PATH, arguments, environment());
  }

  // The server's objects that belong to `pid`: its client, and nodes named as ours.
  size_t objectsOf(pid_t pid) {
    size_t count = 0;
    for (const auto& object : server.dump()) {
      if (!object.contains("info") || !object["info"].is_object()) continue;
      const auto& info = object["info"];
      if (!info.contains("props") || !info["props"].is_object()) continue;
      const auto& props = info["props"];
      bool ownNode = props.value("node.name", "").starts_with(kNodePrefix);
      bool ownClient = false;
      if (auto it = props.find("application.process.id"); it != props.end()) {
        // Written as a number or as the text of one.
        ownClient = it->is_number()
                        ? it->get<int64_t>() == pid
                        : it->is_string() && it->get<std::string>() == std::to_string(pid);
      }
      if (ownNode || ownClient) ++count;
    }
    return count;
  }

  bool ownNodeRunning() {
    for (const auto& object : server.dump()) {
      if (object.value("type", "") != "PipeWire:Interface:Node") continue;
      const auto& props = object["info"]["props"];
      if (props.value("node.name", "").starts_with(kNodePrefix)) return true;
    }
    return false;
  }

  // Whether our stream's node is linked from the sink named `sink` (its monitor).
  bool ownNodeCapturesFrom(const std::string& sink) {
    std::map<int64_t, std::string> names;
    auto objects = server.dump();
    for (const auto& object : objects) {
      if (object.value("type", "") != "PipeWire:Interface:Node") continue;
      names[object["id"].get<int64_t>()] = object["info"]["props"].value("node.name", "");
    }
    for (const auto& object : objects) {
      if (object.value("type", "") != "PipeWire:Interface:Link") continue;
      const auto& info = object["info"];
      if (names[info.value("input-node-id", int64_t{-1})].starts_with(kNodePrefix) &&
          names[info.value("output-node-id", int64_t{-1})] == sink) {
        return true;
      }
    }
    return false;
  }

  // Reads records until at least `count` have come; answers the bytes.
  static std::string readRecords(ChildProcess& program, size_t count) {
    std::string bytes;
    double deadline = monotonic() + kWait;
    while (bytes.size() < count * kRecord && monotonic() < deadline)
      bytes += program.readToEnd(0.05);
    return bytes;
  }

  // The next `count` whole records (fewer when they do not come in time); what came
  // beyond them waits in *pending.
  static std::string takeRecords(ChildProcess& program, std::string* pending, size_t count) {
    double deadline = monotonic() + kWait;
    while (pending->size() < count * kRecord && monotonic() < deadline)
      *pending += program.readToEnd(0.05);
    size_t whole = std::min(count, pending->size() / kRecord) * kRecord;
    std::string records = pending->substr(0, whole);
    pending->erase(0, whole);
    return records;
  }

  // A stereo 48 kHz WAV of a `frequency` tone at `amplitude` on both channels.
  std::string toneFile(double frequency, double amplitude, double seconds) {
    std::vector<int16_t> samples;
    auto frames = static_cast<size_t>(48000 * seconds);
    for (size_t k = 0; k < frames; ++k) {
      double v = amplitude * std::sin(2 * M_PI * frequency * static_cast<double>(k) / 48000);
      auto s = static_cast<int16_t>(std::lround(v * 32767));
      samples.push_back(s);
      samples.push_back(s);
    }
    std::string path = files.file("tone.wav");
    std::ofstream(path, std::ios::binary) << simdesk::encodeWav16(samples, 48000, 2);
    return path;
  }

  // Plays a tone on the second sink, captures, makes that sink the default and
  // expects the tone within a few records, at its frequency and level.
  // `whenSwitched` runs right after the second sink became the default.
  void expectToFollowTheSecondSink(const std::function<void()>& whenSwitched = {}) {
    // The tone plays on the second sink, which is not the default yet.
    pid_t player = server.spawn(
        {"pw-play", "--target", PrivatePipeWire::kSecondSinkName, toneFile(997, 0.5, 60)});
    auto program = start({});
    std::string pending;
    ASSERT_EQ(takeRecords(*program, &pending, 10).size(), 10 * kRecord) << program->errorOutput();
    // Give the player time to start: the default sink still plays nothing.
    EXPECT_EQ(rms(recordSamples(takeRecords(*program, &pending, 50))), 0);
    ASSERT_TRUE(server.chooseDefaultSink(PrivatePipeWire::kSecondSinkName));
    if (whenSwitched) whenSwitched();
    double switched = monotonic();
    std::vector<int16_t> samples;
    size_t records = 0;
    while (monotonic() - switched < kWait) {
      samples = recordSamples(takeRecords(*program, &pending, 5));
      records += samples.size() / 320;
      if (rms(samples) > 1000) break;
    }
    ASSERT_GT(rms(samples), 1000) << "the capture stayed on the first sink";
    // Records kept coming while the stream moved: over two seconds, at most a few
    // are missing.
    while (monotonic() - switched < 2)
      records += recordSamples(takeRecords(*program, &pending, 1)).size() / 320;
    double window = monotonic() - switched;
    EXPECT_GE(static_cast<double>(records), window * 50 - 10) << records << " in " << window;
    samples = recordSamples(takeRecords(*program, &pending, 25));
    EXPECT_NEAR(rms(samples), 0.5 * 32767 / std::sqrt(2.0), 0.05 * 0.5 * 32767 / std::sqrt(2.0));
    // Read at the wrong one of 44.1 and 48 kHz, the tone would sit at 916 or 1085 Hz.
    double tone = tonePower(samples, 997);
    for (double other : {500.0, 916.0, 1085.0, 2000.0})
      EXPECT_GT(tone, 100 * tonePower(samples, other)) << other << " Hz";
    PrivatePipeWire::end(player);
    program->closeInput();
    EXPECT_EQ(program->waitExit(kWait), 0);
    EXPECT_EQ(program->errorOutput(), "");
  }

  PrivatePipeWire server;
  TestDirectory files;
};

TEST_F(SoundsiphonPipeWireTest, StatusProbeAndMicStatusAnswerFromTheServer) {
  for (const char* mode : {"--status", "--probe", "--mic-status"}) {
    auto program = start({mode});
    EXPECT_EQ(program->waitExit(kWait), 0) << mode << ": " << program->errorOutput();
    EXPECT_EQ(program->readToEnd(1), "") << mode;
    EXPECT_EQ(program->errorOutput(), "") << mode;
    EXPECT_TRUE(waitUntil([&] { return objectsOf(program->pid()) == 0; }, kWait)) << mode;
  }
}

TEST_F(SoundsiphonPipeWireTest, CapturesTheToneTheSinkPlaysAtItsFrequencyAndLevel) {
  pid_t player = server.spawn({"pw-play", toneFile(997, 0.5, 60)});
  auto program = start({});
  // Past the first records, which may come before the player is linked.
  std::string pending;
  std::vector<int16_t> samples;
  double deadline = monotonic() + kWait;
  while (monotonic() < deadline) {
    samples = recordSamples(takeRecords(*program, &pending, 10));
    if (rms(samples) > 1000) break;
  }
  ASSERT_GT(rms(samples), 1000) << program->errorOutput();
  samples = recordSamples(takeRecords(*program, &pending, 50));
  PrivatePipeWire::end(player);
  program->closeInput();
  EXPECT_EQ(program->waitExit(kWait), 0);
  ASSERT_GE(samples.size(), 50u * 320);
  double tone = tonePower(samples, 997);
  for (double other : {500.0, 900.0, 1100.0, 2000.0, 4000.0})
    EXPECT_GT(tone, 100 * tonePower(samples, other)) << other << " Hz";
  // Both channels at half scale: the average keeps half scale (a sine's RMS is
  // the peak over the square root of 2).
  EXPECT_NEAR(rms(samples), 0.5 * 32767 / std::sqrt(2.0), 0.05 * 0.5 * 32767 / std::sqrt(2.0));
  EXPECT_EQ(program->errorOutput(), "");
}

TEST_F(SoundsiphonPipeWireTest, FollowsTheDefaultSinkWhenTheUserChangesIt) {
  expectToFollowTheSecondSink();
}

// The second sink runs at 44.1 kHz: records stay 16 kHz, the tone stays at its
// frequency, whether the graph keeps its rate (the player asks for 48 kHz) or is
// made to run at the sink's.
class SoundsiphonRateChangeTest : public SoundsiphonPipeWireTest {
 protected:
  void configure() override { server.runSecondSinkAt(44100); }
};

TEST_F(SoundsiphonRateChangeTest, FollowsADefaultSinkThatRunsAtAnotherRate) {
  expectToFollowTheSecondSink();
}

TEST_F(SoundsiphonRateChangeTest, KeepsItsRecordsWhenTheGraphRateChangesWithTheSink) {
  expectToFollowTheSecondSink([this] { ASSERT_TRUE(server.forceGraphRate(44100)); });
}

TEST_F(SoundsiphonPipeWireTest, SilenceGivesZerosAtFiftyRecordsASecond) {
  auto program = start({});
  std::string first = readRecords(*program, 1);
  ASSERT_GE(first.size(), kRecord) << program->errorOutput();
  double windowStart = monotonic();
  std::string bytes;
  while (monotonic() - windowStart < 3)
    bytes += program->readToEnd(0.05);
  double window = monotonic() - windowStart;
  size_t records = bytes.size() / kRecord;
  program->closeInput();
  EXPECT_EQ(program->waitExit(kWait), 0);
  bytes = first + bytes;
  auto samples = recordSamples(bytes.substr(0, bytes.size() / kRecord * kRecord));
  EXPECT_EQ(std::count(samples.begin(), samples.end(), 0), static_cast<ptrdiff_t>(samples.size()));
  // 20 ms a record, give or take the server's buffers and a loaded machine.
  EXPECT_NEAR(static_cast<double>(records) / window, 50, 12) << records << " in " << window;
}

// How far the records may fall behind or run ahead of real time over a run: one
// record, the least a host can notice. The least lags it compares are good to the
// 2 ms of a read and the wake-ups of a loaded machine; runs that keep to real time
// stay within a few milliseconds, the faults below are 80 ms and more.
constexpr double kRealTimeTolerance = 0.02;

// The default sink switches between the two sinks every second while a tone
// plays, and the records keep to real time. Each move of the stream to the other
// sink leaves a span of the graph's time without buffers (it comes as silence),
// or the new sink's first cycle begins before the last buffer of the old one
// ended (its head is left out). The player either moves with the default, as the
// session manager moves the streams that play on it, or stays on the second sink.
// Taken as they came, the buffers of ten switches put the records 0.22 s behind
// (the player moving) or 0.08 s ahead (staying).
TEST_F(SoundsiphonPipeWireTest, SwitchingTheDefaultSinkKeepsTheRecordsInRealTime) {
  struct Case {
    const char* name;
    std::vector<std::string> player;
  };
  const std::string tone = toneFile(997, 0.5, 60);
  const Case cases[] = {
      {"the player moves with the default",
       {"pw-play", "--target", PrivatePipeWire::kSecondSinkName, tone}},
      {"the player stays on the second sink",
       {"pw-play", "--target", PrivatePipeWire::kSecondSinkName, "-P",
        "{ node.dont-reconnect = true }", tone}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(server.chooseDefaultSink(PrivatePipeWire::kSinkName)) << c.name;
    pid_t player = server.spawn(c.player);
    auto program = start({});
    RecordTimes records(*program);
    ASSERT_FALSE(records.readFor(1.5).empty()) << c.name << ": " << program->errorOutput();
    double before = records.leastLagOfLast(1);
    for (int k = 0; k < 10; ++k) {
      const char* sink = k % 2 == 0 ? PrivatePipeWire::kSecondSinkName : PrivatePipeWire::kSinkName;
      double switched = monotonic();
      ASSERT_TRUE(server.chooseDefaultSink(sink)) << c.name;
      EXPECT_TRUE(waitUntil([&] { return ownNodeCapturesFrom(sink); }, kWait))
          << c.name << ", switch " << k;
      records.readFor(1 - (monotonic() - switched));
    }
    records.readFor(1);
    double after = records.leastLagOfLast(1);
    std::cout << c.name << ": " << records.count() << " records; lag " << before
              << " s before the switches, " << after << " s after\n";
    EXPECT_NEAR(after, before, kRealTimeTolerance) << c.name << ": the records left real time";
    PrivatePipeWire::end(player);
    program->closeInput();
    EXPECT_EQ(program->waitExit(kWait), 0) << c.name;
    EXPECT_EQ(program->errorOutput(), "") << c.name;
  }
}

// A host that stops reading: the audio of the stall beyond what its pipe and a
// fifth of a second hold is not kept (the program holds no more than that), but
// its time is: silence comes in its place, and the records go on in real time.
// With the dropped buffers simply gone, an 8 s stall put the records 6.1 s behind.
TEST_F(SoundsiphonPipeWireTest, AStalledHostGetsSilenceForTheAudioItMissed) {
  pid_t player = server.spawn({"pw-play", toneFile(997, 0.5, 60)});
  auto program = start({});
  RecordTimes records(*program);
  std::vector<int16_t> samples;
  double deadline = monotonic() + kWait;
  while (rms(samples) < 1000 && monotonic() < deadline)
    samples = records.readFor(0.2);
  ASSERT_GT(rms(samples), 1000) << program->errorOutput();
  records.readFor(1);
  double before = records.leastLagOfLast(1);
  constexpr double kStall = 8;
  std::this_thread::sleep_for(std::chrono::duration<double>(kStall));
  samples = records.readFor(3);
  double after = records.leastLagOfLast(1);
  std::cout << "lag " << before << " s before the stall, " << after << " s after\n";
  EXPECT_NEAR(after, before, kRealTimeTolerance) << "the records left real time";
  // What waited came first: the tone that the pipe's 64 KiB (about 100 records)
  // and the 0.2 s bound held; then silence for the rest of the stall; then the tone.
  size_t firstSilent = 0, silent = 0;
  for (size_t at = 0; at + 320 <= samples.size(); at += 320) {
    if (std::all_of(samples.begin() + at, samples.begin() + at + 320,
                    [](int16_t s) { return s == 0; })) {
      if (silent++ == 0) firstSilent = at / 320;
    }
  }
  EXPECT_GT(firstSilent, 80u) << "what the pipe held is the tone";
  EXPECT_GT(silent, static_cast<size_t>((kStall - 3) * 50)) << "the stall's audio was kept";
  EXPECT_LT(silent, static_cast<size_t>((kStall - 1.5) * 50)) << "what waited came as silence";
  ASSERT_GE(samples.size(), 320u * 25);
  std::vector<int16_t> end(samples.end() - 320 * 25, samples.end());
  EXPECT_GT(rms(end), 1000) << "the tone came back";
  PrivatePipeWire::end(player);
  program->closeInput();
  EXPECT_EQ(program->waitExit(kWait), 0);
}

TEST_F(SoundsiphonPipeWireTest, EveryEndLeavesNothingOnTheServer) {
  struct Case {
    const char* name;
    std::function<void(ChildProcess&)> end;
    int status;
  };
  const Case cases[] = {
      {"end of input", [](ChildProcess& p) { p.closeInput(); }, 0},
      {"SIGTERM", [](ChildProcess& p) { p.signal(SIGTERM); }, 0},
      {"SIGINT", [](ChildProcess& p) { p.signal(SIGINT); }, 0},
      {"closed output", [](ChildProcess& p) { p.closeOutput(); }, 1},
  };
  for (const Case& c : cases) {
    auto program = start({});
    ASSERT_GE(readRecords(*program, 1).size(), kRecord) << c.name << program->errorOutput();
    // Its node is there while it captures.
    EXPECT_GT(objectsOf(program->pid()), 0u) << c.name;
    c.end(*program);
    EXPECT_EQ(program->waitExit(kWait), c.status) << c.name;
    EXPECT_TRUE(waitUntil([&] { return objectsOf(program->pid()) == 0; }, kWait)) << c.name;
    EXPECT_FALSE(ownNodeRunning()) << c.name;
  }
}

TEST_F(SoundsiphonPipeWireTest, AServerThatGoesAwayEndsTheCaptureWithTheError) {
  auto program = start({});
  ASSERT_GE(readRecords(*program, 1).size(), kRecord) << program->errorOutput();
  double killed = monotonic();
  server.killServer();
  auto status = program->waitExit(kWait);
  double took = monotonic() - killed;
  EXPECT_EQ(status, 1);
  EXPECT_EQ(program->errorOutput(),
            "Error Domain=Soundsiphon Code=560227702 \"Audio device is no longer alive\"\n");
  // Noticed from the broken connection, not by polling: well within a second on an
  // idle machine; the bound leaves room for a loaded one.
  EXPECT_LT(took, 2.0);
  std::cout << "exit " << took << " s after the server was killed\n";
}

// A server without a sink answers, but there is nothing to capture.
TEST_F(SoundsiphonPipeWireTest, WithoutASinkCaptureFailsAndStatusSaysNo) {
  for (const auto& object : server.dump()) {
    if (object.value("type", "") != "PipeWire:Interface:Node") continue;
    if (object["info"]["props"].value("media.class", "") != "Audio/Sink") continue;
    ASSERT_TRUE(
        server.run({"pw-cli", "destroy", std::to_string(object["id"].get<int64_t>())}, kWait));
  }
  ASSERT_TRUE(waitUntil(
      [&] {
        for (const auto& object : server.dump()) {
          if (object.value("type", "") == "PipeWire:Interface:Node" &&
              object["info"]["props"].value("media.class", "") == "Audio/Sink") {
            return false;
          }
        }
        return true;
      },
      kWait));
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string error;
  };
  const Case cases[] = {
      {{"--status"}, 1, ""},
      {{},
       1,
       "Error Domain=Soundsiphon Code=560227702 "
       "\"AudioHardwareCreateAggregateDevice failed (560227702)\"\n"},
      // The microphone is still there.
      {{"--mic-status"}, 0, ""},
  };
  for (const Case& c : cases) {
    std::string name = c.arguments.empty() ? "capture" : c.arguments[0];
    auto program = start(c.arguments);
    EXPECT_EQ(program->waitExit(kWait), c.status) << name;
    EXPECT_EQ(program->readToEnd(1), "") << name;
    EXPECT_EQ(program->errorOutput(), c.error) << name;
    EXPECT_TRUE(waitUntil([&] { return objectsOf(program->pid()) == 0; }, kWait)) << name;
  }
}

// The same program under two more names, which the server treats as sandboxed
// clients: one it turns away, one it holds without ever granting permissions.
class SoundsiphonRefusedTest : public SoundsiphonPipeWireTest {
 protected:
  void configure() override {
    std::filesystem::create_symlink(SOUNDSIPHON_PATH, rejected);
    std::filesystem::create_symlink(SOUNDSIPHON_PATH, restricted);
    server.limitAccess(rejected, PrivatePipeWire::Access::rejected);
    server.limitAccess(restricted, PrivatePipeWire::Access::restrictedNeverGranted);
  }

  const std::string rejected = files.file("Soundsiphon-rejected");
  const std::string restricted = files.file("Soundsiphon-restricted");
};

TEST_F(SoundsiphonRefusedTest, AccessRefusedByTheServerIsThePermissionMissing) {
  struct Case {
    std::string program;
    std::vector<std::string> arguments;
    int status;
    std::string error;
  };
  const std::string missing = "System Audio Recording permission missing\n";
  std::vector<Case> cases;
  for (const std::string& program : {rejected, restricted}) {
    cases.push_back({program, {"--status"}, 1, ""});
    // Decided at once: denied, not undecided until the probe's time runs out.
    cases.push_back({program, {"--probe"}, 1, ""});
    cases.push_back({program, {"--mic-status"}, 1, ""});
    cases.push_back({program, {}, 3, missing});
  }
  // The server still serves everyone else.
  cases.push_back({SOUNDSIPHON_PATH, {"--status"}, 0, ""});
  // All at once: a held client waits out the connection's time (5 s) per connection.
  std::vector<std::unique_ptr<ChildProcess>> programs;
  for (const Case& c : cases)
    programs.push_back(std::make_unique<ChildProcess>(c.program, c.arguments, environment()));
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    std::string name = std::filesystem::path(c.program).filename().string() + " " +
                       (c.arguments.empty() ? "capture" : c.arguments[0]);
    EXPECT_EQ(programs[i]->waitExit(kWait), c.status) << name;
    EXPECT_EQ(programs[i]->readToEnd(1), "") << name;
    EXPECT_EQ(programs[i]->errorOutput(), c.error) << name;
    EXPECT_TRUE(waitUntil([&] { return objectsOf(programs[i]->pid()) == 0; }, kWait)) << name;
  }
}

TEST(SoundsiphonWithoutServerTest, EveryModeFailsAsWithoutAnAudioServer) {
  TestDirectory runtime;
  std::map<std::string, std::string> environment{{"MERVANTO_PLATFORM", "linux"},
                                                 {"XDG_RUNTIME_DIR", runtime.path()},
                                                 {"PIPEWIRE_RUNTIME_DIR", runtime.path()},
                                                 {"PIPEWIRE_REMOTE", "pipewire-0"}};
  const std::string error =
      "Error Domain=Soundsiphon Code=1937010544 "
      "\"AudioHardwareCreateProcessTap failed (1937010544)\"\n";
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string error;
  };
  const Case cases[] = {
      {{"--status"}, 1, error},
      {{"--probe"}, 1, error},
      {{}, 1, error},
      // Undecided: nothing answers.
      {{"--mic-status"}, 2, ""},
  };
  for (const Case& c : cases) {
    std::string name = c.arguments.empty() ? "capture" : c.arguments[0];
    ChildProcess program(SOUNDSIPHON_PATH, c.arguments, environment);
    EXPECT_EQ(program.waitExit(kWait), c.status) << name;
    EXPECT_EQ(program.readToEnd(1), "") << name;
    EXPECT_EQ(program.errorOutput(), c.error) << name;
  }
}

}  // namespace
}  // namespace mervanto
