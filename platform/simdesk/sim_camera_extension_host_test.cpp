// Tests of the simulated camera system against real frame senders and readers:
// sink admission and start/stop, consuming in order, source clients with their
// kernel identity, broadcasting without copying, the registry and its faults.
#include "platform/simdesk/sim_camera_extension_host.h"

#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "platform/proc_processes.h"
#include "platform/simdesk/camera_faults.h"
#include "platform/simdesk/device_registry.h"
#include "platform/simdesk/frame_channel.h"
#include "platform/simdesk/sim_code_signing.h"
#include "test-support/camera_fixture.h"
#include "test-support/fake_camera_extension_host.h"
#include "test-support/process_harness.h"
#include "test-support/test_directory.h"

namespace mervanto::simdesk {
namespace {

const Uuid kDeviceID = *Uuid::fromString("c140f474-7521-5ae9-8756-9d11406e72b3");

class SimCameraHostTest : public ::testing::Test {
 protected:
  SimCameraHostTest() {
    host_ = std::make_unique<SimCameraExtensionHost>(dir_.path());
    provider_ = host_->makeProvider(providerSource_);
    device_ = host_->makeDevice("Desk Camera", kDeviceID, "legacy", deviceSource_);
    source_ = host_->makeStream("Desk Camera Video", "11111111-1111-4111-8111-111111111111",
                                mervanto::StreamDirection::source, StreamClockType::hostTime,
                                sourceSource_);
    sink_ =
        host_->makeStream("Desk Camera Sink", "22222222-2222-4222-8222-222222222222",
                          mervanto::StreamDirection::sink, StreamClockType::hostTime, sinkSource_);
  }
  // Attaches both streams and publishes the device.
  void publish() {
    ASSERT_FALSE(device_->addStream(source_));
    ASSERT_FALSE(device_->addStream(sink_));
    auto error = provider_->addDevice(device_);
    ASSERT_FALSE(error) << error->description;
  }
  std::string socketOf(const std::string& streamID) {
    return dir_.path() + "/cameras/" + streamID + ".sock";
  }
  std::string sinkSocket() { return socketOf("22222222-2222-4222-8222-222222222222"); }
  std::string sourceSocket() { return socketOf("11111111-1111-4111-8111-111111111111"); }

  // One consume request, waited for; also reports whether it completed on the
  // calling thread.
  ConsumeResult consume(const ClientRef& client, bool* sameThread = nullptr) {
    std::promise<std::pair<ConsumeResult, std::thread::id>> answered;
    auto future = answered.get_future();
    sink_->consumeSampleBuffer(client, [&](ConsumeResult result) {
      answered.set_value({std::move(result), std::this_thread::get_id()});
    });
    EXPECT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    auto [result, thread] = future.get();
    if (sameThread) *sameThread = thread == std::this_thread::get_id();
    return result;
  }
  ClientRef admittedClient() { return sinkSource_.lastAsked(); }

  TestDirectory dir_;
  ProcProcesses processes_;
  SimCodeSigning signing_{dir_.path(), processes_};
  OpenProviderSource providerSource_;
  PlainDeviceSource deviceSource_{{kVirtualTransportType, "Mervanto Model"}};
  AdmittingStreamSource sourceSource_;
  AdmittingStreamSource sinkSource_;
  std::unique_ptr<SimCameraExtensionHost> host_;
  std::shared_ptr<CameraExtensionProvider> provider_;
  std::shared_ptr<CameraExtensionDevice> device_;
  std::shared_ptr<CameraExtensionStream> source_;
  std::shared_ptr<CameraExtensionStream> sink_;
};

TEST_F(SimCameraHostTest, ARefusedSinkClientIsDisconnectedAndNeverStarted) {
  sinkSource_.admitAll(false);
  publish();
  auto sender = FrameSender::connect(sinkSocket());
  ASSERT_TRUE(sender);
  sender->start();
  sender->enqueue(filledFrame(1), {});
  ASSERT_TRUE(waitUntil([&] { return !sender->connected(); }, 5));
  EXPECT_EQ(sinkSource_.started, 0);
  ASSERT_TRUE(admittedClient());
  EXPECT_EQ(admittedClient()->pid(), ::getpid());
  // The provider heard the connection and, once refused, its end.
  EXPECT_EQ(providerSource_.connects, 1);
  EXPECT_EQ(providerSource_.disconnects, 1);
  EXPECT_TRUE(consume(admittedClient()).error);
}

TEST_F(SimCameraHostTest, AnAuthorisedSinkClientIsStartedAndItsFramesConsumedInOrder) {
  publish();
  auto sender = FrameSender::connect(sinkSocket());
  ASSERT_TRUE(sender);
  ASSERT_TRUE(sender->start());
  ASSERT_TRUE(waitUntil([&] { return sinkSource_.started == 1; }, 5));
  auto client = admittedClient();
  ASSERT_TRUE(client);
  EXPECT_EQ(client->pid(), ::getpid());

  for (uint8_t i = 1; i <= 3; ++i) {
    ASSERT_EQ(sender->enqueue(filledFrame(i), FrameMetadata{i, i * 500'000'000LL}),
              FrameSender::EnqueueResult::kEnqueued);
  }
  for (uint64_t expected = 1; expected <= 3; ++expected) {
    ConsumeResult result;
    bool sameThread = true;
    ASSERT_TRUE(waitUntil(
        [&] {
          result = consume(client, &sameThread);
          return result.buffer.has_value() || result.error.has_value();
        },
        5));
    ASSERT_FALSE(result.error);
    EXPECT_FALSE(sameThread);
    EXPECT_EQ(result.sequenceNumber, expected);
    EXPECT_DOUBLE_EQ(result.buffer->presentationSeconds, double(expected) * 0.5);
    EXPECT_EQ(result.buffer->pixels->width(), 64);
    EXPECT_EQ(result.buffer->pixels->bytes()[0], expected);
  }
  // Nothing waiting: answered with nothing, and no error.
  auto empty = consume(client);
  EXPECT_FALSE(empty.buffer);
  EXPECT_FALSE(empty.error);

  ASSERT_TRUE(sender->stop());
  ASSERT_TRUE(waitUntil([&] { return sinkSource_.stopped == 1; }, 5));
  // Started again, then gone: a departure after a start is a stop.
  ASSERT_TRUE(sender->start());
  ASSERT_TRUE(waitUntil([&] { return sinkSource_.started == 2; }, 5));
  sender.reset();
  ASSERT_TRUE(waitUntil([&] { return sinkSource_.stopped == 2; }, 5));
  ASSERT_TRUE(waitUntil([&] { return providerSource_.disconnects == 1; }, 5));
  EXPECT_TRUE(consume(client).error);
}

TEST_F(SimCameraHostTest, SourceClientsComeAndGoWithTheirKernelIdentity) {
  // This test program is signed in the desktop's registry; the peer is not.
  SigningRegistry registry;
  registry.executables[std::filesystem::canonical("/proc/self/exe").string()] =
      SignedExecutable{{"com.example.videoapp", std::nullopt, SigningAnchor::none}, std::nullopt};
  ASSERT_TRUE(saveSigningRegistry(dir_.path(), registry));
  publish();
  std::mutex mutex;
  std::vector<std::vector<ClientRef>> reports;
  auto observation = source_->observeStreamingClients([&](std::vector<ClientRef> clients) {
    std::lock_guard lock(mutex);
    reports.push_back(std::move(clients));
  });
  auto reportCount = [&] {
    std::lock_guard lock(mutex);
    return reports.size();
  };

  auto reader = FrameReader::connect(sourceSocket());
  ASSERT_TRUE(reader);
  ASSERT_TRUE(waitUntil([&] { return reportCount() == 1; }, 5));
  ChildProcess peer(FRAME_PEER_PATH, {"read", sourceSocket(), "1"});
  EXPECT_EQ(peer.readLine(5), "ready");
  ASSERT_TRUE(waitUntil([&] { return reportCount() == 2; }, 5));
  auto clients = source_->streamingClients();
  ASSERT_EQ(clients.size(), 2u);
  EXPECT_EQ(clients[0]->pid(), ::getpid());
  EXPECT_EQ(clients[0]->signingID(), "com.example.videoapp");
  EXPECT_EQ(clients[1]->pid(), peer.pid());
  EXPECT_EQ(clients[1]->signingID(), std::nullopt);
  EXPECT_TRUE(waitUntil([&] { return sourceSource_.started == 2; }, 5));

  reader.reset();
  ASSERT_TRUE(waitUntil([&] { return reportCount() == 3; }, 5));
  EXPECT_TRUE(waitUntil([&] { return sourceSource_.stopped == 1; }, 5));
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(reports[0].size(), 1u);
    EXPECT_EQ(reports[1].size(), 2u);
    ASSERT_EQ(reports[2].size(), 1u);
    EXPECT_EQ(reports[2][0]->pid(), peer.pid());
  }
  // An ended observation hears nothing more.
  observation->invalidate();
  peer.signal(SIGKILL);
  peer.waitExit(5);
  ASSERT_TRUE(waitUntil([&] { return sourceSource_.stopped == 2; }, 5));
  EXPECT_EQ(reportCount(), 3u);
}

TEST_F(SimCameraHostTest, HostBuffersAreBroadcastInPlaceAndOthersCopiedOnce) {
  publish();
  auto reader = FrameReader::connect(sourceSocket());
  ASSERT_TRUE(reader);
  ASSERT_TRUE(waitUntil([&] { return source_->streamingClients().size() == 1; }, 5));

  auto pool = host_->makePixelBufferPool(0x42475241, 64, 16);
  ASSERT_TRUE(pool);
  auto own = pool->createPixelBuffer();
  ASSERT_TRUE(own);
  own->mutableBytes()[0] = 7;
  source_->sendSampleBuffer({own, 0, {1, 30}}, 1'000);
  auto foreign = std::make_shared<FakePixelBuffer>(64, 16);
  foreign->mutableBytes()[0] = 9;
  source_->sendSampleBuffer({foreign, 0, {1, 30}}, 2'000);

  auto first = reader->next(5);
  auto second = reader->next(5);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->metadata, (FrameMetadata{0, 1'000}));
  EXPECT_EQ(second->metadata, (FrameMetadata{1, 2'000}));
  EXPECT_EQ(second->buffer->data()[0], 9);
  // The host's own buffer is the very memory the reader maps; the other was copied.
  own->mutableBytes()[0] = 8;
  foreign->mutableBytes()[0] = 10;
  EXPECT_EQ(first->buffer->data()[0], 8);
  EXPECT_EQ(second->buffer->data()[0], 9);

  // A frame consumed from the sink reaches the reader in the sender's own memory.
  auto sender = FrameSender::connect(sinkSocket());
  ASSERT_TRUE(sender);
  ASSERT_TRUE(waitUntil([&] { return admittedClient() != nullptr; }, 5));
  auto sent = filledFrame(5);
  ASSERT_EQ(sender->enqueue(sent, FrameMetadata{3, 4}), FrameSender::EnqueueResult::kEnqueued);
  ConsumeResult result;
  ASSERT_TRUE(
      waitUntil([&] { return (result = consume(admittedClient())).buffer.has_value(); }, 5));
  source_->sendSampleBuffer(*result.buffer, 3'000);
  auto forwarded = reader->next(5);
  ASSERT_TRUE(forwarded);
  EXPECT_EQ(inodeOf(forwarded->buffer->fileDescriptor()), inodeOf(sent->fileDescriptor()));

  EXPECT_EQ(host_->makePixelBufferPool(0x34323076, 64, 16), nullptr);  // '420v'
}

TEST_F(SimCameraHostTest, DevicesArePublishedWithdrawnAndRefusedByTheDesktop) {
  publish();
  auto devices = readPublishedDevices(dir_.path());
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].name, "Desk Camera");
  EXPECT_EQ(devices[0].deviceUID, "C140F474-7521-5AE9-8756-9D11406E72B3");
  EXPECT_EQ(devices[0].modelUID, "Mervanto Model");
  ASSERT_EQ(devices[0].streams.size(), 2u);
  EXPECT_EQ(devices[0].streams[0].name, "Desk Camera Video");
  EXPECT_EQ(devices[0].streams[0].direction, simdesk::StreamDirection::kSource);
  EXPECT_EQ(devices[0].streams[0].socketPath, sourceSocket());
  EXPECT_EQ(devices[0].streams[1].direction, simdesk::StreamDirection::kSink);
  EXPECT_EQ(devices[0].streams[1].streamUID, "22222222-2222-4222-8222-222222222222");
  EXPECT_TRUE(provider_->addDevice(device_));  // already there

  ASSERT_TRUE(saveCameraFaults(dir_.path(), {{}, {"c140f474-7521-5ae9-8756-9d11406e72b3"}}));
  auto refused = provider_->removeDevice(device_);
  ASSERT_TRUE(refused);
  EXPECT_NE(refused->description.find("refused to remove"), std::string::npos);
  EXPECT_EQ(readPublishedDevices(dir_.path()).size(), 1u);

  ASSERT_TRUE(saveCameraFaults(dir_.path(), {}));
  EXPECT_FALSE(provider_->removeDevice(device_));
  EXPECT_TRUE(readPublishedDevices(dir_.path()).empty());
  EXPECT_FALSE(std::filesystem::exists(sinkSocket()));
  EXPECT_EQ(FrameReader::connect(sourceSocket()), nullptr);

  ASSERT_TRUE(saveCameraFaults(dir_.path(), {{"Desk Camera"}, {}}));
  auto refusedAdd = provider_->addDevice(device_);
  ASSERT_TRUE(refusedAdd);
  EXPECT_NE(refusedAdd->description.find("refused to add"), std::string::npos);
  EXPECT_TRUE(readPublishedDevices(dir_.path()).empty());

  // Added again, then withdrawn with the host.
  ASSERT_TRUE(saveCameraFaults(dir_.path(), {}));
  EXPECT_FALSE(provider_->addDevice(device_));
  EXPECT_EQ(readPublishedDevices(dir_.path()).size(), 1u);
  host_.reset();
  EXPECT_TRUE(readPublishedDevices(dir_.path()).empty());
  EXPECT_FALSE(std::filesystem::exists(sourceSocket()));
  // The provider outlived its host: it serves nothing more.
  EXPECT_TRUE(provider_->removeDevice(device_).has_value());
  EXPECT_TRUE(provider_->addDevice(device_));
  EXPECT_FALSE(std::filesystem::exists(sourceSocket()));
}

TEST(SimCameraHostStreams, AStreamThatCannotListenIsRefusedNotACrash) {
  TestDirectory dir;
  AdmittingStreamSource source;
  PlainDeviceSource deviceSource{{kVirtualTransportType, "Mervanto Model"}};
  SimCameraExtensionHost host(dir.path() + "/" + std::string(100, 'd'));
  auto device = host.makeDevice("Long", kDeviceID, "", deviceSource);
  auto stream =
      host.makeStream("Long Video", "33333333-3333-4333-8333-333333333333",
                      mervanto::StreamDirection::source, StreamClockType::hostTime, source);
  auto error = device->addStream(stream);
  ASSERT_TRUE(error);
  EXPECT_NE(error->description.find("cannot listen"), std::string::npos);
  // A stream of another host is not taken either.
  FakeStream foreign;
  EXPECT_TRUE(device->addStream(std::shared_ptr<FakeStream>(&foreign, [](FakeStream*) {})));
}

}  // namespace
}  // namespace mervanto::simdesk
