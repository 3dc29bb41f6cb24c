// A camera feeder for tests of the camera service: records every call and lets the
// test decide what start() answers and whether the feeder is bound to a live device.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "camera-helper/camera_feeder.h"

namespace mervanto {

// Records what each camera feeder is told and plays back the outcomes a test has set.
// FakeCameraFeeders supplies a factory and keeps the feeders it makes, so the test can find one,
// inspect its recorded calls and change its outcomes. The getters return copies taken under the
// feeder's mutex, so a test can look at them while another thread keeps calling.
class FakeCameraFeeder : public CameraFeeder {
 public:
  explicit FakeCameraFeeder(WatermarkCameraRecord r) : record(std::move(r)) {}

  void setTranscribing(bool transcribing) override {
    std::lock_guard lock(mutex_);
    transcribingCalls_.push_back(transcribing);
  }
  void setAudioLevel(double level) override {
    std::lock_guard lock(mutex_);
    audioLevels_.push_back(level);
  }
  void setAppName(const std::string& name) override {
    std::lock_guard lock(mutex_);
    appNames_.push_back(name);
  }
  void setPlaceholderTexts(const std::map<PlaceholderMessage, std::string>& texts) override {
    std::lock_guard lock(mutex_);
    placeholderTexts_.push_back(texts);
  }
  bool start() override {
    std::lock_guard lock(mutex_);
    ++starts_;
    // A start that is set to fail also clears feeding_, so a feeder that was running counts as
    // stopped after a failed restart. The attempt is counted either way.
    feeding_ = startSucceeds_;
    return startSucceeds_;
  }
  void stop() override {
    std::lock_guard lock(mutex_);
    ++stops_;
    feeding_ = false;
  }
  void ensureCaptureIfAuthorized() override {
    std::lock_guard lock(mutex_);
    ++captureRetries_;
  }
  bool isFeeding() const override {
    std::lock_guard lock(mutex_);
    return feeding_;
  }
  bool isBoundToLiveDevice() const override {
    std::lock_guard lock(mutex_);
    // The binding counts only while feeding: bound_ is true from the outset, yet a new feeder
    // answers false until start succeeds, and false again after stop.
    return feeding_ && bound_;
  }

  // What the test decides.
  void setStartSucceeds(bool succeeds) {
    std::lock_guard lock(mutex_);
    startSucceeds_ = succeeds;
  }
  void setBound(bool bound) {
    std::lock_guard lock(mutex_);
    bound_ = bound;
  }

  // What the feeder was told.
  std::vector<bool> transcribingCalls() const {
    std::lock_guard lock(mutex_);
    return transcribingCalls_;
  }
  std::vector<double> audioLevels() const {
    std::lock_guard lock(mutex_);
    return audioLevels_;
  }
  std::vector<std::string> appNames() const {
    std::lock_guard lock(mutex_);
    return appNames_;
  }
  std::vector<std::map<PlaceholderMessage, std::string>> placeholderTexts() const {
    std::lock_guard lock(mutex_);
    return placeholderTexts_;
  }
  int starts() const {
    std::lock_guard lock(mutex_);
    return starts_;
  }
  int stops() const {
    std::lock_guard lock(mutex_);
    return stops_;
  }
  int captureRetries() const {
    std::lock_guard lock(mutex_);
    return captureRetries_;
  }

  // Const, so it can be read without the mutex, as FakeCameraFeeders does when it searches.
  const WatermarkCameraRecord record;

 private:
  mutable std::mutex mutex_;
  bool startSucceeds_ = true;
  bool bound_ = true;
  bool feeding_ = false;
  std::vector<bool> transcribingCalls_;
  std::vector<double> audioLevels_;
  std::vector<std::string> appNames_;
  std::vector<std::map<PlaceholderMessage, std::string>> placeholderTexts_;
  int starts_ = 0;
  int stops_ = 0;
  int captureRetries_ = 0;
};

// Makes FakeCameraFeeders and keeps each one made, in order; new feeders start
// with the start result set here.
class FakeCameraFeeders {
 public:
  CameraFeederFactory factory() {
    // The lambda captures this, so the FakeCameraFeeders must outlive the factory it hands out.
    return [this](const WatermarkCameraRecord& record) {
      auto feeder = std::make_shared<FakeCameraFeeder>(record);
      std::lock_guard lock(mutex_);
      // The result is copied when the feeder is made, so a later setStartSucceeds on this class
      // does not reach existing feeders; change those through their own setter.
      feeder->setStartSucceeds(startSucceeds_);
      made_.push_back(feeder);
      return feeder;
    };
  }
  void setStartSucceeds(bool succeeds) {
    std::lock_guard lock(mutex_);
    startSucceeds_ = succeeds;
  }
  std::vector<std::shared_ptr<FakeCameraFeeder>> made() const {
    std::lock_guard lock(mutex_);
    return made_;
  }
  // The newest feeder of the camera with `physicalUID` (empty: the fallback).
  std::shared_ptr<FakeCameraFeeder> of(const std::string& physicalUID) const {
    std::lock_guard lock(mutex_);
    // Searches from the back because one camera may have been given several feeders: with feeders
    // made for "front", "desk" and "front" again, asking for "front" gives the third. Null means
    // that none was made for that UID.
    for (auto it = made_.rbegin(); it != made_.rend(); ++it)
      if ((*it)->record.physicalUID == physicalUID) return *it;
    return nullptr;
  }

 private:
  mutable std::mutex mutex_;
  bool startSucceeds_ = true;
  std::vector<std::shared_ptr<FakeCameraFeeder>> made_;
};

}  // namespace mervanto
