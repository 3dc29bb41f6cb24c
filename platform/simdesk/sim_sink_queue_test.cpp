// Tests of a sink stream's buffer queue as the camera helper holds it, against the
// real extension host in this process: admission, start and stop, frames arriving
// in order in the helper's own memory, the full queue, and the failing statuses.
#include <future>

#include <gtest/gtest.h>

#include "platform/simdesk/device_registry.h"
#include "platform/simdesk/frame_channel.h"
#include "platform/simdesk/frame_pixel_buffer.h"
#include "platform/simdesk/sim_camera_extension_host.h"
#include "platform/simdesk/sim_media_devices.h"
#include "test-support/camera_fixture.h"
#include "test-support/fake_camera_extension_host.h"
#include "test-support/process_harness.h"
#include "test-support/test_directory.h"

namespace mervanto::simdesk {
namespace {

const Uuid kDeviceID = *Uuid::fromString("5d3b1c2a-4e6f-4a1b-9c8d-7e6f5a4b3c2d");

// One published device with a source and a sink stream, served by the real host;
// the helper's side reads it through SimMediaDevices.
class SimSinkQueueTest : public ::testing::Test {
 protected:
  explicit SimSinkQueueTest(bool admit = true) : sinkSource_(admit) {
    host_ = std::make_unique<SimCameraExtensionHost>(dir_.path());
    device_ = host_->makeDevice("Desk Camera", kDeviceID, "legacy", deviceSource_);
    source_ = host_->makeStream("Desk Camera Video", "11111111-1111-4111-8111-111111111111",
                                mervanto::StreamDirection::source, StreamClockType::hostTime,
                                sourceSource_);
    sink_ =
        host_->makeStream("Desk Camera Sink", "22222222-2222-4222-8222-222222222222",
                          mervanto::StreamDirection::sink, StreamClockType::hostTime, sinkSource_);
    provider_ = host_->makeProvider(providerSource_);
    EXPECT_FALSE(device_->addStream(source_));
    EXPECT_FALSE(device_->addStream(sink_));
    EXPECT_FALSE(provider_->addDevice(device_));
    auto devices = readPublishedDevices(dir_.path());
    EXPECT_EQ(devices.size(), 1u);
    if (devices.size() == 1 && devices[0].streams.size() == 2) {
      deviceID_ = devices[0].objectID;
      sourceStreamID_ = devices[0].streams[0].objectID;
      sinkStreamID_ = devices[0].streams[1].objectID;
    }
  }

  // The next frame the sink's client has waiting, within a bounded wait.
  std::optional<SampleBuffer> consume() {
    std::optional<SampleBuffer> frame;
    waitUntil(
        [&] {
          std::promise<ConsumeResult> answered;
          auto future = answered.get_future();
          sink_->consumeSampleBuffer(sinkSource_.lastAsked(),
                                     [&](ConsumeResult result) { answered.set_value(result); });
          if (future.wait_for(std::chrono::seconds(5)) != std::future_status::ready) return false;
          frame = future.get().buffer;
          return frame.has_value();
        },
        5);
    return frame;
  }

  TestDirectory dir_;
  AdmittingStreamSource sinkSource_;
  AdmittingStreamSource sourceSource_{true};
  PlainDeviceSource deviceSource_;
  OpenProviderSource providerSource_;
  std::unique_ptr<SimCameraExtensionHost> host_;
  std::shared_ptr<CameraExtensionDevice> device_;
  std::shared_ptr<CameraExtensionStream> source_;
  std::shared_ptr<CameraExtensionStream> sink_;
  std::shared_ptr<CameraExtensionProvider> provider_;
  SimMediaDevices media_{dir_.path()};
  CMIOObjectID deviceID_ = 0;
  CMIOObjectID sourceStreamID_ = 0;
  CMIOObjectID sinkStreamID_ = 0;
};

class AdmittedSinkQueueTest : public SimSinkQueueTest {};

class RefusedSinkQueueTest : public SimSinkQueueTest {
 protected:
  RefusedSinkQueueTest() : SimSinkQueueTest(false) {}
};

TEST_F(AdmittedSinkQueueTest, FramesArriveInOrderInTheHelpersOwnMemoryUntilTheQueueIsFull) {
  std::shared_ptr<SinkBufferQueue> queue;
  ASSERT_EQ(media_.copyBufferQueue(sinkStreamID_, &queue), kCMIOHardwareNoError);
  ASSERT_TRUE(queue);
  // Asked again while held: the same queue.
  std::shared_ptr<SinkBufferQueue> again;
  ASSERT_EQ(media_.copyBufferQueue(sinkStreamID_, &again), kCMIOHardwareNoError);
  EXPECT_EQ(again, queue);
  again.reset();

  ASSERT_EQ(media_.startStream(deviceID_, sinkStreamID_), kCMIOHardwareNoError);
  ASSERT_TRUE(waitUntil([&] { return sinkSource_.started == 1; }, 5));
  EXPECT_EQ(queue->capacity(), 4);
  EXPECT_EQ(queue->count(), 0);

  auto pool = media_.makePixelBufferPool(64, 16);
  ASSERT_TRUE(pool);
  std::vector<ino_t> inodes;
  for (int i = 1; i <= 4; ++i) {
    auto pixels = pool->createPixelBuffer();
    ASSERT_TRUE(pixels);
    pixels->mutableBytes()[0] = static_cast<uint8_t>(i);
    inodes.push_back(inodeOf(dynamic_cast<FramePixelBuffer&>(*pixels).frame()->fileDescriptor()));
    ASSERT_EQ(queue->enqueue({std::move(pixels), i * 0.25, {1, 30}}), kCMIOHardwareNoError);
    EXPECT_EQ(queue->count(), i);
  }
  // Four unconsumed frames: the fifth is refused and not kept.
  auto fifth = pool->createPixelBuffer();
  ASSERT_TRUE(fifth);
  std::shared_ptr<FrameBuffer> fifthFrame = dynamic_cast<FramePixelBuffer&>(*fifth).frame();
  long heldBefore = fifthFrame.use_count();
  EXPECT_EQ(queue->enqueue({std::move(fifth), 2.0, {1, 30}}), kCMSimpleQueueErrorQueueIsFull);
  // Only the dropped wrapper's reference went; nothing kept one.
  EXPECT_EQ(fifthFrame.use_count(), heldBefore - 1);
  EXPECT_EQ(queue->count(), 4);

  for (int i = 1; i <= 4; ++i) {
    auto frame = consume();
    ASSERT_TRUE(frame) << "frame " << i;
    EXPECT_DOUBLE_EQ(frame->presentationSeconds, i * 0.25);
    EXPECT_EQ(frame->pixels->bytes()[0], i);
    auto* arrived = dynamic_cast<const FramePixelBuffer*>(frame->pixels.get());
    ASSERT_TRUE(arrived);
    EXPECT_EQ(inodeOf(arrived->frame()->fileDescriptor()), inodes[size_t(i) - 1]);
  }
  ASSERT_TRUE(waitUntil([&] { return queue->count() == 0; }, 5));
  EXPECT_EQ(queue->enqueue({pool->createPixelBuffer(), 3.0, {1, 30}}), kCMIOHardwareNoError);

  ASSERT_EQ(media_.stopStream(deviceID_, sinkStreamID_), kCMIOHardwareNoError);
  EXPECT_TRUE(waitUntil([&] { return sinkSource_.stopped == 1; }, 5));
}

TEST_F(AdmittedSinkQueueTest, BuffersNotInSharedMemoryAreRefusedNotCopied) {
  std::shared_ptr<SinkBufferQueue> queue;
  ASSERT_EQ(media_.copyBufferQueue(sinkStreamID_, &queue), kCMIOHardwareNoError);
  EXPECT_EQ(queue->enqueue({std::make_shared<FakePixelBuffer>(64, 16), 0, {1, 30}}),
            kCMIOHardwareIllegalOperationError);
  EXPECT_EQ(queue->enqueue({nullptr, 0, {1, 30}}), kCMIOHardwareIllegalOperationError);
  EXPECT_EQ(queue->count(), 0);
}

TEST_F(AdmittedSinkQueueTest, UnknownObjectsAndMissingQueuesAnswerStatuses) {
  std::shared_ptr<SinkBufferQueue> queue;
  // Not a stream at all, a device, a source stream: no queue, and nothing written.
  EXPECT_EQ(media_.copyBufferQueue(12345, &queue), kCMIOHardwareBadStreamError);
  EXPECT_EQ(media_.copyBufferQueue(deviceID_, &queue), kCMIOHardwareBadStreamError);
  EXPECT_EQ(media_.copyBufferQueue(sourceStreamID_, &queue), kCMIOHardwareIllegalOperationError);
  EXPECT_FALSE(queue);
  // Starting without a held queue, or on the wrong device or stream.
  EXPECT_EQ(media_.startStream(deviceID_, sinkStreamID_), kCMIOHardwareIllegalOperationError);
  EXPECT_EQ(media_.startStream(12345, sinkStreamID_), kCMIOHardwareBadDeviceError);
  EXPECT_EQ(media_.startStream(deviceID_, 12345), kCMIOHardwareBadStreamError);
  EXPECT_EQ(media_.stopStream(deviceID_, sinkStreamID_), kCMIOHardwareIllegalOperationError);
  EXPECT_EQ(media_.makePixelBufferPool(0, 720), nullptr);

  // The device withdrawn: its stream is unknown and its socket gone.
  ASSERT_EQ(media_.copyBufferQueue(sinkStreamID_, &queue), kCMIOHardwareNoError);
  ASSERT_FALSE(provider_->removeDevice(device_));
  std::shared_ptr<SinkBufferQueue> after;
  EXPECT_EQ(media_.copyBufferQueue(sinkStreamID_, &after), kCMIOHardwareBadStreamError);
  EXPECT_EQ(media_.startStream(deviceID_, sinkStreamID_), kCMIOHardwareBadDeviceError);
  // The queue still held learns that its stream has gone.
  auto pool = media_.makePixelBufferPool(64, 16);
  EXPECT_TRUE(waitUntil(
      [&] {
        return queue->enqueue({pool->createPixelBuffer(), 0, {1, 30}}) ==
               kCMIOHardwareIllegalOperationError;
      },
      5));
}

TEST_F(RefusedSinkQueueTest, ARefusedQueueAnswersAFailingStatusNotACrash) {
  std::shared_ptr<SinkBufferQueue> queue;
  // The connection is made before the extension judges it.
  ASSERT_EQ(media_.copyBufferQueue(sinkStreamID_, &queue), kCMIOHardwareNoError);
  ASSERT_TRUE(waitUntil([&] { return sinkSource_.lastAsked() != nullptr; }, 5));
  auto pool = media_.makePixelBufferPool(64, 16);
  ASSERT_TRUE(pool);
  EXPECT_TRUE(waitUntil(
      [&] {
        return queue->enqueue({pool->createPixelBuffer(), 0, {1, 30}}) ==
               kCMIOHardwareIllegalOperationError;
      },
      5));
  EXPECT_EQ(media_.startStream(deviceID_, sinkStreamID_), kCMIOHardwareIllegalOperationError);
  EXPECT_EQ(media_.stopStream(deviceID_, sinkStreamID_), kCMIOHardwareIllegalOperationError);
  EXPECT_EQ(sinkSource_.started, 0);
  // Asked again, the dead queue is not answered: a new connection, refused in turn.
  std::shared_ptr<SinkBufferQueue> again;
  ASSERT_EQ(media_.copyBufferQueue(sinkStreamID_, &again), kCMIOHardwareNoError);
  EXPECT_NE(again, queue);
}

}  // namespace
}  // namespace mervanto::simdesk
