// Tests of the sink stream source: who may feed the camera, and the pull loop.
#include "MervantoLensExtension/extension_sink_stream_source.h"

#include <atomic>
#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/runtime/async_after.h"
#include "platform/simdesk/sim_application_registry.h"
#include "platform/simdesk/sim_code_signing.h"
#include "test-support/capturing_log.h"
#include "test-support/fake_application_registry.h"
#include "test-support/fake_camera_extension_host.h"
#include "test-support/fake_clock.h"
#include "test-support/fake_code_signing.h"
#include "test-support/fake_processes.h"
#include "test-support/test_directory.h"

namespace mervanto {
namespace {

using ::testing::ElementsAre;

// kRequirement spells out this team and the helper's identifier again, and so does the signing
// JSON of the desktop test, so all of them have to change together.
constexpr char kTeam[] = "M7RV4NT0QX";
// Serves as the identifier in the signature requirement, as the key under which the helper is
// registered, and as an argument of every Logger built here.
constexpr char kHelper[] = "com.mervanto.desktop.camera";
// Where the application registry has the helper installed, and its executable.
constexpr char kHelperBundle[] = "/Applications/Mervanto.app/Contents/Helpers/MervantoLens.app";
// Equal to kHelperBundle, then /Contents/MacOS/, then the executable name that the fixture
// registers. If the three drift apart, the cases that admit an uninspectable helper at its
// installed place fail.
constexpr char kHelperPath[] =
    "/Applications/Mervanto.app/Contents/Helpers/MervantoLens.app/Contents/MacOS/MervantoLens";
// A path of the helper's shape anywhere else on disk.
constexpr char kLookAlikePath[] =
    "/Users/mallory/Contents/Helpers/MervantoLens.app/Contents/MacOS/MervantoLens";
// Written out in full rather than taken from codeRequirement(), so that any change in how the sink
// builds the text shows up as a failing authorisation case.
constexpr char kRequirement[] =
    R"(anchor apple generic and certificate leaf[subject.OU] = "M7RV4NT0QX" and identifier "com.mervanto.desktop.camera")";

// Wires one sink to fakes that the test drives by hand. A run goes through admitted(),
// startStream() and then stream().answer() for each request; a retry waits in scheduler_ until
// runPending(). What the sink reports ends up in frames_, feeding_ and log_, which the tests read
// back.
class SinkStreamSourceTest : public ::testing::Test {
 protected:
  SinkStreamSourceTest() {
    applications_.add(kHelper, kHelperBundle, "MervantoLens");
    sink_ = make(signing_);
  }

  // Uses the fixture's own registry. The sink holds it by reference, so tests can add or remove
  // the helper after the sink is built and the next admission sees the change.
  std::shared_ptr<ExtensionSinkStreamSource> make(CodeSigning& signing) {
    return make(signing, applications_);
  }
  // Each call makes a further stream on host_. The callbacks capture the fixture, so every sink
  // made here writes to the same frames_ and feeding_ and must not outlive the test.
  std::shared_ptr<ExtensionSinkStreamSource> make(CodeSigning& signing,
                                                  ApplicationRegistry& applications) {
    return ExtensionSinkStreamSource::create(
        "Mervanto Watermark Sink", "STREAM-UID",
        StreamFormat{0x42475241, 1280, 720, MediaDuration{1, 30}},
        [this](const SampleBuffer& buffer) {
          std::lock_guard lock(mutex_);
          frames_.push_back(buffer);
        },
        [this](bool feeding) {
          std::lock_guard lock(mutex_);
          feeding_.push_back(feeding);
        },
        kTeam, kHelper,
        {host_, signing, processes_, applications, clock_, Logger(log_, kHelper, "extension"),
         [this](double seconds, std::function<void()> work) {
           // Work is parked rather than run, so no real time passes and a test can look at the
           // state between an empty answer and the request that follows it.
           scheduler_.schedule(seconds, std::move(work));
         }});
  }

  // The newest stream: after a second make() this no longer refers to the first sink's stream.
  FakeStream& stream() { return *host_.made.back().stream; }

  // A client that the signature check admits.
  ClientRef admitted(int32_t pid) {
    // The three values are the status of finding the running process, the identifier its signature
    // carries, and the status of checking it against the requirement.
    signing_.set(pid, {kSecSuccess, kHelper, kSecSuccess});
    auto client = std::make_shared<FakeClient>(pid, kHelper);
    // ASSERT_TRUE cannot be used in a function that returns a value, so a refusal is recorded and
    // the test goes on. Admission also writes a log line, which is why tests that compare the
    // whole log afterwards clear it first.
    EXPECT_TRUE(sink_->authorizedToStartStream(client));
    return client;
  }

  // An answer that carries a buffer and no error. The sequence number is also stored in the buffer
  // itself, so frame(6) holds 6.0 there.
  static ConsumeResult frame(uint64_t sequence) {
    return {SampleBuffer{std::make_shared<FakePixelBuffer>(2, 2), double(sequence)}, sequence, 0,
            false, std::nullopt};
  }

  std::vector<bool> feeding() {
    std::lock_guard lock(mutex_);
    return feeding_;
  }
  size_t frameCount() {
    std::lock_guard lock(mutex_);
    return frames_.size();
  }

  FakeCameraExtensionHost host_;
  FakeCodeSigning signing_;
  FakeProcesses processes_;
  FakeApplicationRegistry applications_;
  FakeClock clock_{250.0};
  CapturingLog log_;
  ManualScheduler scheduler_;
  // Guards frames_ and feeding_: the sink's callbacks append under it, and feeding() and
  // frameCount() read under it and return values, never references to the vectors.
  std::mutex mutex_;
  std::vector<SampleBuffer> frames_;
  std::vector<bool> feeding_;
  // Declared last so that it is destroyed first: the sink keeps references to the host, signing,
  // processes, registry and clock above, and its callbacks use mutex_ and the vectors.
  std::shared_ptr<ExtensionSinkStreamSource> sink_;
};

TEST_F(SinkStreamSourceTest, CreatesASinkStreamAndReportsItsProperties) {
  ASSERT_EQ(host_.made.size(), 1u);
  const auto& made = host_.made[0];
  EXPECT_EQ(made.localizedName, "Mervanto Watermark Sink");
  EXPECT_EQ(made.streamID, "STREAM-UID");
  EXPECT_EQ(made.direction, StreamDirection::sink);
  EXPECT_EQ(made.clockType, StreamClockType::hostTime);
  EXPECT_EQ(made.source, sink_.get());
  EXPECT_EQ(sink_->formats(), (std::vector<StreamFormat>{{0x42475241, 1280, 720, {1, 30}}}));

  auto all = sink_->availableProperties();
  EXPECT_EQ(all.size(), 6u);
  StreamProperties expected{0, MediaDuration{1, 30}, 4, 1, 0, 0};
  EXPECT_EQ(sink_->streamProperties(all), expected);
  // Properties that were not requested must stay as a default StreamProperties has them. Asking
  // for two therefore yields just 4 and 0, and asking for none yields an empty set of values.
  StreamProperties some;
  some.sinkBufferQueueSize = 4;
  some.sinkEndOfData = 0;
  EXPECT_EQ(
      sink_->streamProperties({StreamProperty::sinkBufferQueueSize, StreamProperty::sinkEndOfData}),
      some);
  EXPECT_EQ(sink_->streamProperties({}), StreamProperties{});
  // The override returns true without looking at its argument, so a host that sets properties gets
  // success and nothing changes.
  EXPECT_TRUE(sink_->setStreamProperties(expected));
}

// One client and the decision expected for it. guestStatus says whether the running process could
// be inspected at all; checkStatus matters only when it could, because otherwise no requirement is
// checked.
struct AuthorisationCase {
  const char* name;
  OSStatus guestStatus;
  OSStatus checkStatus;
  // What the connection says about the client. It is logged as signingID, but the cases below show
  // that it never earns admission.
  std::optional<std::string> platformSigningID;
  // The identifier that code signing reports, not something from the application registry. It is
  // logged as resolved, and only when guestStatus is success.
  std::optional<std::string> registryIdentifier;
  // Without a value the process is not added to processes_ at all, and the log line ends in an
  // empty path.
  std::optional<std::string> path;
  bool accepted;
  std::optional<std::string> diagnostic;  // the error line before the verdict, if any
  // The application registry knows where the helper is installed.
  bool helperRegistered = true;
};

// GoogleTest finds this function by argument-dependent lookup and prints the case's name in
// failure messages; without it the struct would appear as raw bytes.
void PrintTo(const AuthorisationCase& c, std::ostream* os) {
  *os << c.name;
}

class SinkAuthorisationTest : public SinkStreamSourceTest,
                              public ::testing::WithParamInterface<AuthorisationCase> {};

// Compares the complete log, the current client and the requirement texts, so an extra line or a
// needless signature check fails a case just as a wrong decision does.
TEST_P(SinkAuthorisationTest, DecidesAndLogs) {
  const auto& c = GetParam();
  constexpr int32_t pid = 4242;
  // The order differs from that of the struct: here the identifier stands between the two
  // statuses.
  signing_.set(pid, {c.guestStatus, c.registryIdentifier, c.checkStatus});
  if (c.path) processes_.add(pid, 1, *c.path);
  // Removing the helper after the sink exists still counts, since the registry is asked during the
  // admission and not when the sink is created.
  if (!c.helperRegistered) applications_.remove(kHelper);
  auto client = std::make_shared<FakeClient>(pid, c.platformSigningID);

  EXPECT_EQ(sink_->authorizedToStartStream(client), c.accepted);

  // A failed inspection hides the identifier even if the fake has one:
  // UninspectableNamedAsTheHelperElsewhereIsRefused sets kHelper here and still logs resolved=nil.
  std::string resolved =
      c.guestStatus == kSecSuccess ? c.registryIdentifier.value_or("nil") : "nil";
  std::string values = "pid=4242 signingID=" + c.platformSigningID.value_or("nil") +
                       " resolved=" + resolved + " path=" + escapeLogText(c.path.value_or(""));
  // The diagnostic, when there is one, comes before the verdict line, so a log reader meets the
  // reason first.
  std::vector<std::string> expected;
  if (c.diagnostic) expected.push_back(*c.diagnostic);
  expected.push_back(c.accepted ? "info: sink: authorized client " + values
                                : "error: sink: refused client " + values);
  EXPECT_EQ(log_.lines(), expected);
  EXPECT_EQ(sink_->currentClient(), c.accepted ? client : nullptr);
  // The requirement is evaluated once for a process that could be found and not at all for one
  // that could not.
  EXPECT_THAT(signing_.requirementTexts(), c.guestStatus == kSecSuccess
                                               ? std::vector<std::string>{kRequirement}
                                               : std::vector<std::string>{});
}

// This line goes with an undetermined verdict: the decision passes on to the executable path, so
// the client may still be admitted.
constexpr char kCannotInspect[] = "error: sink: cannot inspect client pid=4242 status=-67065";
// This line goes with a final refusal, and the path is not considered. A signature that merely
// fails the requirement is refused too, but with no diagnostic.
constexpr char kUnsignedRejected[] = "error: sink: signature rejected pid=4242 status=-67062";
// A status from outside code signing: the check itself could not be made.
constexpr OSStatus kCheckUnavailable = -2147;
constexpr char kCheckUnavailableLine[] =
    "error: sink: signature check unavailable pid=4242 status=-2147";

// The stage matters as well as the status. -67061 from the inspection leaves no verdict, so the
// installed helper is admitted; the same -67061 from the check is a rejection, and the same path
// is refused. Likewise -66990 from the check refuses outright, while -2147 falls back to the path:
// kHelperPath passes and /tmp/x does not. The path with a NUL is built with an explicit length of
// 3, because a string made from the bare literal would end at the NUL.
const AuthorisationCase kAuthorisationCases[] = {
    // A signature that satisfies the requirement decides alone.
    {"ValidAcceptsWhateverThePath", kSecSuccess, kSecSuccess, std::nullopt, kHelper, "/tmp/x", true,
     std::nullopt},
    {"ValidAcceptsWithoutAPath", kSecSuccess, kSecSuccess, std::nullopt, std::nullopt, std::nullopt,
     true, std::nullopt},
    {"ValidAcceptsWithoutARegisteredHelper", kSecSuccess, kSecSuccess, std::nullopt, kHelper,
     "/tmp/x", true, std::nullopt, false},
    // Any verdict of code signing but success refuses, wherever the client is.
    {"UnsatisfiedRefusesTheRightIdentifierAndPath", kSecSuccess, kSecCSReqFailed, kHelper, kHelper,
     kHelperPath, false, std::nullopt},
    {"AdHocSignedAsTheHelperIsRefused", kSecSuccess, kSecCSReqFailed, kHelper, kHelper,
     kLookAlikePath, false, std::nullopt},
    {"UnsignedAtTheInstalledHelperIsRefused", kSecSuccess, kSecCSUnsigned, std::nullopt,
     std::nullopt, kHelperPath, false, kUnsignedRejected},
    {"UnsignedLookAlikeIsRefused", kSecSuccess, kSecCSUnsigned, std::nullopt, std::nullopt,
     kLookAlikePath, false, kUnsignedRejected},
    {"UnsignedNamedAsTheHelperIsRefused", kSecSuccess, kSecCSUnsigned, kHelper, std::nullopt,
     kHelperPath, false, kUnsignedRejected},
    {"BrokenSignatureAtTheInstalledHelperIsRefused", kSecSuccess, kSecCSSignatureFailed, kHelper,
     kHelper, kHelperPath, false, "error: sink: signature rejected pid=4242 status=-67061"},
    {"AnyOtherCodeSigningStatusRefuses", kSecSuccess, -66990, kHelper, kHelper, kHelperPath, false,
     "error: sink: signature rejected pid=4242 status=-66990"},
    // No verdict: only the helper's executable where the registry has it installed.
    {"UninspectableInstalledHelperIsAccepted", kSecCSNoSuchCode, kSecSuccess, std::nullopt,
     std::nullopt, kHelperPath, true, kCannotInspect},
    {"UninspectableLookAlikeIsRefused", kSecCSNoSuchCode, kSecSuccess, std::nullopt, std::nullopt,
     kLookAlikePath, false, kCannotInspect},
    {"UninspectableNamedAsTheHelperElsewhereIsRefused", kSecCSNoSuchCode, kSecSuccess, kHelper,
     kHelper, "/tmp/x", false, kCannotInspect},
    {"UninspectableWithoutAPathIsRefused", kSecCSNoSuchCode, kSecSuccess, kHelper, std::nullopt,
     std::nullopt, false, kCannotInspect},
    {"UninspectableWithoutARegisteredHelperIsRefused", kSecCSNoSuchCode, kSecSuccess, kHelper,
     kHelper, kHelperPath, false, kCannotInspect, false},
    {"OtherUninspectableStatusesAlsoLeaveNoVerdict", -67061, kSecSuccess, std::nullopt,
     std::nullopt, kHelperPath, true, "error: sink: cannot inspect client pid=4242 status=-67061"},
    {"CheckUnavailableAcceptsTheInstalledHelper", kSecSuccess, kCheckUnavailable, std::nullopt,
     kHelper, kHelperPath, true, kCheckUnavailableLine},
    {"CheckUnavailableRefusesTheResolvedIdentifierElsewhere", kSecSuccess, kCheckUnavailable,
     kHelper, kHelper, "/tmp/x", false, kCheckUnavailableLine},
    // The installed path exactly: byte for byte, whole.
    {"ALongerPathIsRefused", kSecCSNoSuchCode, kSecSuccess, std::nullopt, std::nullopt,
     std::string(kHelperPath) + "2", false, kCannotInspect},
    {"AnotherRootIsRefused", kSecCSNoSuchCode, kSecSuccess, std::nullopt, std::nullopt,
     std::string("/private") + kHelperPath, false, kCannotInspect},
    {"TheBundleDirectoryIsRefused", kSecCSNoSuchCode, kSecSuccess, std::nullopt, std::nullopt,
     kHelperBundle, false, kCannotInspect},
    {"ComparisonsAreCaseSensitive", kSecSuccess, kCheckUnavailable, "COM.MERVANTO.DESKTOP.CAMERA",
     std::nullopt,
     "/applications/mervanto.app/contents/helpers/mervantolens.app/contents/macos/mervantolens",
     false, kCheckUnavailableLine},
    {"APathCutAtANulIsNotTheInstalledOne", kSecCSNoSuchCode, kSecSuccess, std::nullopt,
     std::nullopt, std::string(kHelperPath) + std::string("\0/x", 3), false, kCannotInspect},
};

// The case names become part of the test names, so they must be unique and may contain only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, SinkAuthorisationTest, ::testing::ValuesIn(kAuthorisationCases),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// When the requirement itself cannot be compiled, no signature can be judged and the path decides.
// Client 7 has no identifier but runs from the installed path and is admitted; client 8 has the
// right identifier and a passing check but runs from /tmp/x and is refused. Neither gets a
// diagnostic line.
TEST_F(SinkStreamSourceTest, AnUncompilableRequirementLeavesTheVerdictUndeterminedSilently) {
  signing_.setRequirementStatus(kSecCSReqInvalid);
  signing_.set(7, {kSecSuccess, std::nullopt, kSecSuccess});
  signing_.set(8, {kSecSuccess, kHelper, kSecSuccess});
  processes_.add(7, 1, kHelperPath);
  processes_.add(8, 1, "/tmp/x");
  EXPECT_TRUE(sink_->authorizedToStartStream(std::make_shared<FakeClient>(7, std::nullopt)));
  EXPECT_FALSE(sink_->authorizedToStartStream(std::make_shared<FakeClient>(8, kHelper)));
  EXPECT_THAT(log_.lines(),
              ElementsAre("info: sink: authorized client pid=7 signingID=nil resolved=nil path=" +
                              std::string(kHelperPath),
                          "error: sink: refused client pid=8 signingID=" + std::string(kHelper) +
                              " resolved=" + std::string(kHelper) + " path=/tmp/x"));
}

// Where the registry has the helper decides at each admission: a helper moved since
// is found at its new place, and its old place admits no one.
TEST_F(SinkStreamSourceTest, TheInstalledHelperIsLookedUpAtEachAdmission) {
  // An uninspectable process, so that each of the following decisions rests on the path alone.
  signing_.set(7, {kSecCSNoSuchCode, std::nullopt, kSecSuccess});
  processes_.add(7, 1, kHelperPath);
  EXPECT_TRUE(sink_->authorizedToStartStream(std::make_shared<FakeClient>(7, std::nullopt)));
  // Adding the same identifier again replaces the earlier entry. The process still reports the old
  // path at this point, so it no longer matches.
  applications_.add(kHelper, "/Applications/MervantoLens.app", "MervantoLens");
  EXPECT_FALSE(sink_->authorizedToStartStream(std::make_shared<FakeClient>(7, std::nullopt)));
  processes_.add(7, 1, "/Applications/MervantoLens.app/Contents/MacOS/MervantoLens");
  EXPECT_TRUE(sink_->authorizedToStartStream(std::make_shared<FakeClient>(7, std::nullopt)));
  // A bundle that names no executable has none to admit.
  applications_.add(kHelper, "/Applications/MervantoLens.app", std::nullopt);
  EXPECT_FALSE(sink_->authorizedToStartStream(std::make_shared<FakeClient>(7, std::nullopt)));
  // A valid signature needs no look-up.
  int lookups = applications_.lookups();
  signing_.set(8, {kSecSuccess, kHelper, kSecSuccess});
  EXPECT_TRUE(sink_->authorizedToStartStream(std::make_shared<FakeClient>(8, std::nullopt)));
  // The registry is consulted only when the signature gives no verdict, so an unchanged count
  // proves that this admission never reached the path comparison.
  EXPECT_EQ(applications_.lookups(), lookups);
}

// Paths and identifiers are the client's to choose: a line feed in them cannot start
// a log line of its own, nor can any other control character reach the log.
TEST_F(SinkStreamSourceTest, WhatTheClientControlsIsEscapedInTheLog) {
  // After its line feed this path reads like a genuine admission line. Logged raw, it would put a
  // false entry in the log.
  const std::string forged =
      "/tmp/x\n[com.mervanto.desktop.camera:extension] info: sink: authorized client pid=1 "
      "signingID=com.mervanto.desktop.camera resolved=com.mervanto.desktop.camera path=/p";
  // A carriage return and a terminal escape sequence, which could overwrite or move over earlier
  // output. The unsigned status makes the sink log a diagnostic first, so the refusal is the
  // second line.
  signing_.set(7, {kSecSuccess, std::string("id\r\x1b[1A"), kSecCSUnsigned});
  processes_.add(7, 1, forged);
  // A real tab followed later by a typed backslash and n. The backslash is doubled in the log, so
  // typed text cannot be mistaken for an escaped control character.
  EXPECT_FALSE(sink_->authorizedToStartStream(std::make_shared<FakeClient>(7, "a\tb\\n")));
  auto lines = log_.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(
      lines[1],
      "error: sink: refused client pid=7 signingID=a\\tb\\\\n resolved=id\\r\\x1B[1A "
      "path=/tmp/x\\n[com.mervanto.desktop.camera:extension] info: sink: authorized client "
      "pid=1 signingID=com.mervanto.desktop.camera resolved=com.mervanto.desktop.camera path=/p");
  for (const auto& line : lines)
    EXPECT_EQ(line.find_first_of("\n\r\x1b"), std::string::npos) << line;

  // An admitted client's line is escaped the same way.
  signing_.set(8, {kSecSuccess, std::string("com.x\n"), kSecSuccess});
  EXPECT_TRUE(sink_->authorizedToStartStream(std::make_shared<FakeClient>(8, std::nullopt)));
  EXPECT_EQ(log_.lines().back(),
            "info: sink: authorized client pid=8 signingID=nil resolved=com.x\\n path=");
}

// The pull loop ends when the current client changes. If a refusal replaced or cleared it, any
// refused process could cut off the client that is feeding the camera.
TEST_F(SinkStreamSourceTest, ARefusedClientAfterAnAcceptedOneKeepsTheAcceptedClient) {
  auto first = admitted(10);
  signing_.set(11, {kSecSuccess, kHelper, kSecCSReqFailed});
  EXPECT_FALSE(sink_->authorizedToStartStream(std::make_shared<FakeClient>(11, kHelper)));
  EXPECT_EQ(sink_->currentClient(), first);
}

// startStream() still returns true here; the missing client shows only in the log. Nothing is
// reported as feeding and no buffer is requested.
TEST_F(SinkStreamSourceTest, StartWithoutClientIsLoggedAndIgnored) {
  EXPECT_TRUE(sink_->startStream());
  EXPECT_THAT(log_.lines(), ElementsAre("error: sink: startStream without client"));
  EXPECT_TRUE(feeding().empty());
  EXPECT_EQ(stream().pendingCount(), 0u);
}

// Follows one client through a run of 120 frames, a stop with a request still open, and a second
// run.
TEST_F(SinkStreamSourceTest, CountsFramesPerRunAndStopsPullingAfterStop) {
  auto client = admitted(10);
  log_.clear();
  EXPECT_TRUE(sink_->startStream());
  EXPECT_EQ(feeding(), std::vector<bool>{true});
  // Exactly one request is open at a time, and taking a frame issues the next request before
  // answer() returns. That is why each pass finds one pending without running the scheduler.
  for (uint64_t i = 1; i <= 120; ++i) {
    ASSERT_EQ(stream().pendingCount(), 1u);
    EXPECT_EQ(stream().pendingClient(), client);
    clock_.advance(1.0 / 30);
    ASSERT_TRUE(stream().answer(frame(i)));
  }
  EXPECT_EQ(frameCount(), 120u);
  auto outputs = stream().scheduledOutputs();
  ASSERT_EQ(outputs.size(), 120u);
  // Each output pairs a frame's sequence number with the host time at which it was taken. The
  // clock has not moved since frame 120, so the last time equals the present one.
  EXPECT_EQ(outputs.back().first, 120u);
  EXPECT_EQ(outputs.back().second, hostTimeNanoseconds(clock_));
  EXPECT_LT(outputs.front().second, outputs.back().second);

  EXPECT_TRUE(sink_->stopStream());
  EXPECT_EQ(feeding(), (std::vector<bool>{true, false}));
  EXPECT_EQ(sink_->currentClient(), nullptr);
  // The request issued before the stop comes back and ends the loop.
  ASSERT_TRUE(stream().answer(frame(121)));
  // Stopping does not withdraw the request that frame 120 led to. Its answer finds no current
  // client, so frame 121 is dropped, and neither a request nor a retry follows.
  EXPECT_EQ(stream().pendingCount(), 0u);
  EXPECT_EQ(scheduler_.pendingCount(), 0u);
  EXPECT_EQ(frameCount(), 120u);
  EXPECT_THAT(log_.lines(),
              ElementsAre("info: sink: startStream", "info: sink: first buffer consumed",
                          "info: sink: stopStream after 120 buffers",
                          "info: sink: consume callback after client changed"));

  // A new run counts from zero.
  admitted(10);
  sink_->startStream();
  ASSERT_TRUE(stream().answer(frame(1)));
  // A count carried over from the first run would be 121 here.
  EXPECT_EQ(sink_->consumedCount(), 1);
  EXPECT_EQ(log_.count("info: sink: first buffer consumed"), 2);
  sink_->stopStream();
  EXPECT_EQ(log_.count("info: sink: stopStream after 1 buffers"), 1);
}

// Admission alone switches the current client, before any startStream(). The first loop notices at
// its next answer, and the second client is asked for nothing until the stream is started for it.
TEST_F(SinkStreamSourceTest, ASecondAuthorisedClientEndsTheFirstLoop) {
  auto first = admitted(10);
  sink_->startStream();
  ASSERT_TRUE(stream().answer(frame(1)));
  auto second = admitted(20);
  log_.clear();
  // The first client's pending request completes with a frame that is not taken.
  ASSERT_TRUE(stream().answer(frame(2)));
  EXPECT_THAT(log_.lines(), ElementsAre("info: sink: consume callback after client changed"));
  EXPECT_EQ(stream().pendingCount(), 0u);
  EXPECT_EQ(frameCount(), 1u);

  sink_->startStream();
  EXPECT_EQ(stream().pendingClient(), second);
  ASSERT_TRUE(stream().answer(frame(1)));
  EXPECT_EQ(frameCount(), 2u);
  EXPECT_EQ(stream().pendingClient(), second);
}

// An answer without a usable frame is retried after the delay instead of at once, which keeps an
// idle client from turning the loop into a busy one.
TEST_F(SinkStreamSourceTest, EmptyAnswersAndErrorsAreRetriedUntilTheClientChanges) {
  auto client = admitted(10);
  sink_->startStream();
  log_.clear();

  ASSERT_TRUE(stream().answer({std::nullopt, 0, 0, false, HostError{-1, "queue broken"}}));
  EXPECT_EQ(stream().pendingCount(), 0u);
  // The list covers waiting work only: after runPending() the next empty answer again leaves a
  // single entry.
  EXPECT_EQ(scheduler_.delays(), std::vector<double>{0.004});
  scheduler_.runPending();
  EXPECT_EQ(stream().pendingClient(), client);

  ASSERT_TRUE(stream().answer({}));
  EXPECT_EQ(scheduler_.delays(), std::vector<double>{0.004});
  scheduler_.runPending();
  // An error that comes with a buffer is still an error: the buffer is not taken.
  auto withError = frame(5);
  withError.error = HostError{-2, "late"};
  ASSERT_TRUE(stream().answer(withError));
  EXPECT_EQ(frameCount(), 0u);
  scheduler_.runPending();
  ASSERT_TRUE(stream().answer(frame(6)));
  EXPECT_EQ(frameCount(), 1u);
  EXPECT_EQ(scheduler_.pendingCount(), 0u);

  // Once stopped, the retry still asks once and its answer ends the loop.
  ASSERT_TRUE(stream().answer({}));
  sink_->stopStream();
  scheduler_.runPending();
  ASSERT_TRUE(stream().answer({}));
  EXPECT_EQ(stream().pendingCount(), 0u);
  EXPECT_EQ(scheduler_.pendingCount(), 0u);
  // Both errors are logged but plain empty answers are not, since those are normal while a client
  // has nothing to give. The total is 1 because frame 5 came with an error and only frame 6 was
  // taken.
  EXPECT_THAT(
      log_.lines(),
      ElementsAre("error: sink: consume error queue broken", "error: sink: consume error late",
                  "info: sink: first buffer consumed", "info: sink: stopStream after 1 buffers",
                  "info: sink: consume callback after client changed"));
}

// Covers both moments at which the sink can disappear: while a retry is waiting, and while a
// request is open at the stream.
TEST_F(SinkStreamSourceTest, ACompletionAfterTheSinkIsGoneEndsQuietly) {
  admitted(10);
  sink_->startStream();
  // Holds the stream itself, and hides the fixture's stream() for the rest of the test.
  auto stream = host_.made.back().stream;
  ASSERT_TRUE(stream->answer({}));
  // Neither a waiting retry nor an open request may keep the sink alive. A retry that did would
  // ask again, and one request would be pending below.
  sink_.reset();
  scheduler_.runPending();  // the retry finds no sink and asks nothing
  EXPECT_EQ(stream->pendingCount(), 0u);

  sink_ = make(signing_);
  admitted(10);
  sink_->startStream();
  sink_.reset();
  ASSERT_TRUE(host_.made.back().stream->answer(frame(1)));
  EXPECT_EQ(log_.count("info: sink: consume callback after client changed"), 1);
  EXPECT_EQ(frameCount(), 0u);
}

TEST_F(SinkStreamSourceTest, ResolvesSigningIdentifiersThroughTheSigningServices) {
  signing_.set(1, {kSecSuccess, "com.a", kSecSuccess});
  signing_.set(2, {kSecSuccess, std::nullopt, kSecSuccess});
  signing_.set(3, {kSecCSNoSuchCode, "com.c", kSecSuccess});
  EXPECT_EQ(signingIdentifier(signing_, 1), "com.a");
  EXPECT_EQ(signingIdentifier(signing_, 2), std::nullopt);
  EXPECT_EQ(signingIdentifier(signing_, 3), std::nullopt);
  EXPECT_EQ(signingIdentifier(signing_, 4), std::nullopt);
}

// With the simulated desktop's signing registry the requirement is evaluated, and its
// application registry says where the helper is installed: a signature by another
// team, an ad-hoc one or none is refused even with the helper's identifier; a helper
// that cannot be inspected is admitted at its installed place only.
TEST_F(SinkStreamSourceTest, TheDesktopsRegistriesDecideByTheKernelsExecutablePath) {
  TestDirectory desktop;
  // Paths are compared byte for byte, so symbolic links in the temporary directory's path are
  // resolved first; on macOS, for instance, /tmp leads to /private/tmp.
  const std::string root = std::filesystem::canonical(desktop.path()).string();
  const std::string bundle = root + "/Applications/MervantoLens.app";
  const std::string helper = bundle + "/Contents/MacOS/MervantoLens";
  const std::string lookAlike = root + "/Other/Contents/Helpers/X.app/Contents/MacOS/MervantoLens";
  // The executable itself is never created: the test needs its path, while its name comes from the
  // bundle's Info.json.
  std::filesystem::create_directories(bundle + "/Contents/MacOS");
  ASSERT_TRUE(writeFileAtomically(
      bundle + "/Contents/Info.json",
      R"({"CFBundleIdentifier": "com.mervanto.desktop.camera", "CFBundleExecutable": "MervantoLens"})"));
  ASSERT_TRUE(simdesk::saveRegisteredApplications(
      desktop.path(), simdesk::RegisteredApplications{{{kHelper, bundle}}}));
  // The look-alike path is not listed, which makes it unsigned. The pids under guestFailures
  // cannot be inspected whatever their executable is. The temporary stream closes at the end of
  // this statement, so the file is complete before it is used.
  std::ofstream(desktop.file(simdesk::kSigningFile)) << R"({"executables": {
    ")" + helper + R"(": {"identifier": "com.mervanto.desktop.camera",
        "teamIdentifier": "M7RV4NT0QX", "anchor": "apple-generic"},
    "/tmp/impostor": {"identifier": "com.mervanto.desktop.camera",
        "teamIdentifier": "EVILTEAM00", "anchor": "apple-generic"},
    "/tmp/adhoc": {"identifier": "com.mervanto.desktop.camera", "anchor": "adhoc"}},
    "guestFailures": {"pids": {"30": -67065, "50": -67065, "60": -67065}}})";
  simdesk::SimCodeSigning signing(desktop.path(), processes_);
  simdesk::SimApplicationRegistry applications(desktop.path());
  // Declared after the signing service and registry it refers to, so it is destroyed before them.
  auto sink = make(signing, applications);
  // Processes 10 and 50 run the installed helper, 20 and 30 a program signed by another team, 40
  // and 60 the look-alike, and 70 an ad-hoc signed one. Of these, 30, 50 and 60 cannot be
  // inspected, so their paths decide.
  processes_.add(10, 1, helper);
  processes_.add(20, 1, "/tmp/impostor");
  processes_.add(30, 1, "/tmp/impostor");
  processes_.add(40, 1, lookAlike);
  processes_.add(50, 1, helper);
  processes_.add(60, 1, lookAlike);
  processes_.add(70, 1, "/tmp/adhoc");

  EXPECT_TRUE(sink->authorizedToStartStream(std::make_shared<FakeClient>(10, std::nullopt)));
  EXPECT_FALSE(sink->authorizedToStartStream(std::make_shared<FakeClient>(20, kHelper)));
  // No verdict, and what the connection claims for the client does not count.
  EXPECT_FALSE(sink->authorizedToStartStream(std::make_shared<FakeClient>(30, kHelper)));
  // Unsigned: refused, whatever the shape of its path.
  EXPECT_FALSE(sink->authorizedToStartStream(std::make_shared<FakeClient>(40, std::nullopt)));
  EXPECT_EQ(log_.count("error: sink: signature rejected pid=40 status=-67062"), 1);
  // No verdict at the installed helper: admitted; at a look-alike path: refused.
  EXPECT_TRUE(sink->authorizedToStartStream(std::make_shared<FakeClient>(50, std::nullopt)));
  EXPECT_FALSE(sink->authorizedToStartStream(std::make_shared<FakeClient>(60, kHelper)));
  // Ad-hoc signed as the helper: its signature has no anchor, the requirement fails.
  EXPECT_FALSE(sink->authorizedToStartStream(std::make_shared<FakeClient>(70, kHelper)));
  EXPECT_EQ(
      log_.count("info: sink: authorized client pid=50 signingID=nil resolved=nil path=" + helper),
      1);

  // Without the registration the uninspectable helper is refused too.
  ASSERT_TRUE(
      simdesk::saveRegisteredApplications(desktop.path(), simdesk::RegisteredApplications{}));
  // The same process was admitted a moment ago. The registry object sees the newly saved, empty
  // registration without being rebuilt.
  EXPECT_FALSE(sink->authorizedToStartStream(std::make_shared<FakeClient>(50, std::nullopt)));
}

}  // namespace
}  // namespace mervanto

namespace mervanto {
namespace {

// A stream that answers on a thread of its own: a frame while it has some, then nothing.
class ThreadedStream : public FakeStream {
 public:
  explicit ThreadedStream(int frames) : framesLeft_(frames) {}
  // The client is ignored and frames go to whoever asks, so keeping a replaced client's frames out
  // is left entirely to the sink.
  void consumeSampleBuffer(const ClientRef&,
                           std::function<void(ConsumeResult)> completion) override {
    std::lock_guard lock(mutex_);
    // After shutdown() a request is dropped and its completion is never called.
    if (!queue_) return;
    // The completion runs on the queue without mutex_ held. That matters because the sink asks for
    // its next buffer from inside the completion, which comes back to this method and takes the
    // lock again.
    queue_->async([this, completion = std::move(completion)] {
      ConsumeResult result;
      if (framesLeft_ > 0) {
        --framesLeft_;
        result.buffer = SampleBuffer{std::make_shared<FakePixelBuffer>(2, 2), 0};
        result.sequenceNumber = ++sequence_;
      }
      completion(std::move(result));
    });
  }
  void notifyScheduledOutputChanged(uint64_t, uint64_t) override {}
  // The count is changed on the queue, where the answers read it, so it needs no lock of its own.
  // Must not be called after shutdown(), when there is no queue left.
  void addFrames(int frames) {
    std::lock_guard lock(mutex_);
    queue_->async([this, frames] { framesLeft_ += frames; });
  }
  // Stops answering, waiting for an answer under way, so that nothing the answers
  // keep alive is released on the stream's thread afterwards.
  void shutdown() {
    // The queue is taken out under the lock but destroyed after the lock is released. Destroying
    // it waits for the running answer, and that answer may itself need mutex_ to ask for another
    // buffer; waiting with the lock held would deadlock.
    std::unique_ptr<SerialQueue> queue;
    {
      std::lock_guard lock(mutex_);
      queue.swap(queue_);
    }
    queue.reset();
  }

 private:
  int framesLeft_;  // on queue_
  uint64_t sequence_ = 0;
  std::mutex mutex_;
  // Declared last so that it is destroyed first, while the counters and mutex its work uses still
  // exist.
  std::unique_ptr<SerialQueue> queue_ = std::make_unique<SerialQueue>("com.mervanto.test.stream");
};

class ThreadedHost : public FakeCameraExtensionHost {
 public:
  std::shared_ptr<CameraExtensionStream> makeStream(const std::string&, const std::string&,
                                                    StreamDirection, StreamClockType,
                                                    CameraExtensionStreamSource&) override {
    // The stream is kept under its own type so that the test can add frames and shut it down. The
    // 30 frames are the first part of the bound checked later.
    stream = std::make_shared<ThreadedStream>(30);
    return stream;
  }
  std::shared_ptr<ThreadedStream> stream;
};

// The loop on real threads: completions on the stream's thread, retries on a queue,
// authorisation and stop on the test's thread.
TEST(SinkStreamSourceThreadsTest, RunsAcrossThreadsAndEndsWhenTheClientChanges) {
  CapturingLog log;
  FakeCodeSigning signing;
  signing.set(10, {kSecSuccess, kHelper, kSecSuccess});
  signing.set(20, {kSecSuccess, kHelper, kSecSuccess});
  FakeProcesses processes;
  // Left empty: both clients are admitted on their signatures, so no installed helper is needed.
  FakeApplicationRegistry applications;
  SystemClock clock;
  // Incremented on the stream's thread and read on the test's.
  std::atomic<int> frames{0};
  ThreadedHost host;
  SerialQueue retries("com.mervanto.test.retry");
  auto sink = ExtensionSinkStreamSource::create(
      "Sink", "ID", StreamFormat{}, [&](const SampleBuffer&) { ++frames; }, [](bool) {}, kTeam,
      kHelper,
      {host, signing, processes, applications, clock, Logger(log, kHelper, "extension"),
       [&retries](double seconds, std::function<void()> work) {
         asyncAfter(retries, seconds, std::move(work));
       }});

  // Answers stop before the sink goes, even when an assertion ends the test early.
  struct ShutdownStream {
    ThreadedHost& host;
    ~ShutdownStream() { host.stream->shutdown(); }
  } shutdownStream{host};

  ASSERT_TRUE(sink->authorizedToStartStream(std::make_shared<FakeClient>(10, kHelper)));
  sink->startStream();
  ASSERT_TRUE(log.waitFor("info: sink: first buffer consumed"));
  // Once the frames run out the loop keeps asking every 4 ms; more frames are taken up.
  host.stream->addFrames(10);
  auto second = std::make_shared<FakeClient>(20, kHelper);
  ASSERT_TRUE(sink->authorizedToStartStream(second));
  // Once this line appears the first loop has ended and the second has not been started, so the
  // frame count read next can no longer change.
  ASSERT_TRUE(log.waitFor("info: sink: consume callback after client changed"));
  int framesOfFirst = frames.load();
  // 30 initial frames and 10 added make 40 at most. The exact number depends on how far the first
  // loop got before the client changed.
  EXPECT_LE(framesOfFirst, 40);
  EXPECT_EQ(sink->currentClient(), second);

  sink->startStream();
  // The first client may have used up all 40 frames, so these guarantee that the second run has
  // one to take.
  host.stream->addFrames(5);
  ASSERT_TRUE(log.waitFor("info: sink: first buffer consumed", 2));
  sink->stopStream();
  // The stop leaves a request or a retry outstanding; its answer ends the second loop and writes
  // this line for the second time.
  ASSERT_TRUE(log.waitFor("info: sink: consume callback after client changed", 2));
  EXPECT_EQ(sink->currentClient(), nullptr);
}

}  // namespace
}  // namespace mervanto
