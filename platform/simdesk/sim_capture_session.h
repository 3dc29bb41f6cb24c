// A capture session on the simulated desktop: a camera of cameras.json delivering
// its moving test picture at its own size and rate.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/capture_devices.h"
#include "platform/runtime/dispatch_queue.h"
#include "platform/runtime/repeating_timer.h"
#include "platform/simdesk/camera_file.h"

namespace mervanto::simdesk {

// Pictures are made on a thread of the session's own at the camera's rate, read
// when the session starts; its size, "inUse", "plugged" and "delivering" are read
// afresh for every picture. A camera in use by another application delivers
// nothing; so does one that is not delivering, while the session keeps running. A
// camera that is unplugged or removed stops the session, and plugging it back does
// not start it again.
class SimCaptureSession : public CaptureSession {
 public:
  explicit SimCaptureSession(std::string directory);
  ~SimCaptureSession() override;

  bool addInput(const std::string& uniqueID) override;
  bool addVideoOutput(DispatchQueue& queue, bool discardsLateFrames,
                      CapturedPictureHandler handler) override;
  void startRunning() override;
  void stopRunning() override;
  bool isRunning() const override;

  // Pictures discarded because the one before was still being handled.
  int droppedLatePictures() const;

 private:
  // What the picture thread and the output queue share.
  struct Delivery {
    mutable std::mutex mutex;
    bool running = false;
    bool busy = false;
    int dropped = 0;
    DispatchQueue* queue = nullptr;
    bool discardsLateFrames = true;
    CapturedPictureHandler handler;
  };

  void makePicture();
  // A buffer of that size nobody else holds any more, or a new one.
  std::shared_ptr<PixelBuffer> pictureBuffer(int width, int height);
  void deliver(CapturedPicture picture);

  const std::string directory_;
  std::optional<std::string> uniqueID_;
  std::shared_ptr<Delivery> delivery_ = std::make_shared<Delivery>();
  // Used only on `pictures_`.
  CamerasFileWatcher cameras_;
  // Buffers whose pictures everybody has let go of, for the next pictures.
  struct Recycler {
    std::mutex mutex;
    std::vector<std::unique_ptr<PixelBuffer>> free;
  };
  std::shared_ptr<Recycler> recycler_ = std::make_shared<Recycler>();
  SerialQueue pictures_;
  std::unique_ptr<RepeatingTimer> timer_;
};

}  // namespace mervanto::simdesk
