// Capture sessions of the simulated cameras.
#include "platform/simdesk/sim_capture_session.h"

#include "platform/clock.h"
#include "platform/memory_pixel_buffer.h"
#include "platform/simdesk/test_picture.h"

namespace mervanto::simdesk {

SimCaptureSession::SimCaptureSession(std::string directory)
    : directory_(std::move(directory)),
      cameras_(directory_),
      pictures_("com.mervanto.simdesk.camera-capture") {}

SimCaptureSession::~SimCaptureSession() {
  stopRunning();
}

bool SimCaptureSession::addInput(const std::string& uniqueID) {
  if (uniqueID_) return false;
  bool found = false;
  pictures_.sync([&] {
    const SimCamera* camera = nullptr;
    for (const SimCamera& candidate : cameras_.current().cameras) {
      if (candidate.uid == uniqueID) camera = &candidate;
    }
    found = camera && camera->plugged;
  });
  if (found) uniqueID_ = uniqueID;
  return found;
}

bool SimCaptureSession::addVideoOutput(DispatchQueue& queue, bool discardsLateFrames,
                                       CapturedPictureHandler handler) {
  std::lock_guard lock(delivery_->mutex);
  if (delivery_->queue || !handler) return false;
  delivery_->queue = &queue;
  delivery_->discardsLateFrames = discardsLateFrames;
  delivery_->handler = std::move(handler);
  return true;
}

void SimCaptureSession::startRunning() {
  if (!uniqueID_) return;
  {
    std::lock_guard lock(delivery_->mutex);
    if (!delivery_->queue || delivery_->running) return;
  }
  pictures_.sync([&] {
    timer_.reset();  // left over from a session its camera ended
    double fps = 0;
    for (const SimCamera& camera : cameras_.current().cameras) {
      if (camera.uid == *uniqueID_ && camera.plugged) fps = camera.fps;
    }
    if (fps <= 0) return;  // gone meanwhile: the session does not start
    {
      std::lock_guard lock(delivery_->mutex);
      delivery_->running = true;
    }
    timer_ = std::make_unique<RepeatingTimer>(pictures_, 1.0 / fps, [this] { makePicture(); });
  });
}

void SimCaptureSession::stopRunning() {
  {
    std::lock_guard lock(delivery_->mutex);
    delivery_->running = false;
  }
  // Destroyed on its own queue, the timer never fires again and no picture is
  // being made once this returns.
  pictures_.sync([&] { timer_.reset(); });
}

bool SimCaptureSession::isRunning() const {
  std::lock_guard lock(delivery_->mutex);
  return delivery_->running;
}

int SimCaptureSession::droppedLatePictures() const {
  std::lock_guard lock(delivery_->mutex);
  return delivery_->dropped;
}

void SimCaptureSession::makePicture() {
  const SimCamera* camera = nullptr;
  for (const SimCamera& candidate : cameras_.current().cameras) {
    if (candidate.uid == *uniqueID_) camera = &candidate;
  }
  if (!camera || !camera->plugged) {
    // The camera went away: the session ends, as a real one is interrupted.
    std::lock_guard lock(delivery_->mutex);
    delivery_->running = false;
    return;
  }
  if (camera->inUse || !camera->delivering) return;
  {
    std::lock_guard lock(delivery_->mutex);
    if (!delivery_->running) return;
  }
  SystemClock clock;
  double now = clock.now();
  std::shared_ptr<PixelBuffer> pixels = pictureBuffer(camera->width, camera->height);
  drawTestPicture(*pixels, camera->uid, now);
  deliver(CapturedPicture{std::move(pixels), now});
}

std::shared_ptr<PixelBuffer> SimCaptureSession::pictureBuffer(int width, int height) {
  // Reusing the buffers of pictures let go of spares fresh memory for every picture.
  std::unique_ptr<PixelBuffer> buffer;
  {
    std::lock_guard lock(recycler_->mutex);
    while (!recycler_->free.empty() && !buffer) {
      buffer = std::move(recycler_->free.back());
      recycler_->free.pop_back();
      if (buffer->width() != width || buffer->height() != height) buffer.reset();
    }
  }
  if (!buffer) buffer = std::make_unique<MemoryPixelBuffer>(width, height);
  std::weak_ptr<Recycler> recycler = recycler_;
  return std::shared_ptr<PixelBuffer>(buffer.release(), [recycler](PixelBuffer* released) {
    std::unique_ptr<PixelBuffer> owned(released);
    constexpr size_t kKeptBuffers = 3;
    if (auto alive = recycler.lock()) {
      std::lock_guard lock(alive->mutex);
      if (alive->free.size() < kKeptBuffers) alive->free.push_back(std::move(owned));
    }
  });
}

void SimCaptureSession::deliver(CapturedPicture picture) {
  std::shared_ptr<Delivery> delivery = delivery_;
  {
    std::lock_guard lock(delivery->mutex);
    if (delivery->discardsLateFrames && delivery->busy) {
      ++delivery->dropped;
      return;
    }
    delivery->busy = true;
  }
  delivery->queue->async([delivery, picture = std::move(picture)] {
    bool running;
    {
      std::lock_guard lock(delivery->mutex);
      running = delivery->running;
    }
    // The handler never changes once the session runs, so it is called unlocked.
    if (running) delivery->handler(picture);
    std::lock_guard lock(delivery->mutex);
    delivery->busy = false;
  });
}

}  // namespace mervanto::simdesk
