// Device synchronisation of the provider: removals, then additions, by device UUID.
#include "MervantoLensExtension/extension_provider_source.h"

#include <utility>
#include <vector>

#include "camera-shared/watermark_camera_record.h"
#include "platform/runtime/queue_disposal.h"

namespace mervanto {

// Keeps the devices offered to the host in line with the stored records, keyed by device UUID.
// create() makes the host's provider, runs one full pass and then subscribes, so later
// notifications repeat the same pass. syncDevices() reads the records, withdraws devices whose
// UUID has gone, adds new ones and leaves the rest untouched. Passes and snapshots of devices_ run
// on syncQueue_, so they do not overlap.
std::shared_ptr<ExtensionProviderSource> ExtensionProviderSource::create(
    ExtensionServices services) {
  auto source = std::make_shared<ExtensionProviderSource>(PrivateTag{}, std::move(services));
  source->provider_ = source->services_.host.makeProvider(*source);
  source->synchronize();
  std::weak_ptr<ExtensionProviderSource> weakSelf = source;
  // The handler runs on the sync queue itself.
  source->cameraListObservation_ = source->services_.notifyCenter.observe(
      source->services_.shared.camerasChangedNotification(), *source->syncQueue_, [weakSelf] {
        // Calls syncDevices() directly: synchronize() would wait on the queue this handler already
        // occupies.
        if (auto self = weakSelf.lock()) self->syncDevices();
      });
  return source;
}

ExtensionProviderSource::ExtensionProviderSource(PrivateTag, ExtensionServices services)
    : services_(std::move(services)),
      log_(services_.logger()),
      syncQueue_(std::make_unique<SerialQueue>("com.mervanto.desktop.camera.devices")),
      fontsLock_(std::make_shared<std::mutex>()) {}

ExtensionProviderSource::~ExtensionProviderSource() {
  // In the program the provider lives for ever; tests end it, observation first.
  cameraListObservation_.reset();
  devices_.clear();
  disposeQueue(std::move(syncQueue_));
}

std::set<ProviderProperty> ExtensionProviderSource::availableProperties() const {
  return {ProviderProperty::manufacturer};
}

ProviderProperties ExtensionProviderSource::providerProperties(
    const std::set<ProviderProperty>& requested) const {
  ProviderProperties properties;
  if (requested.count(ProviderProperty::manufacturer)) properties.manufacturer = "Mervanto";
  return properties;
}

void ExtensionProviderSource::synchronize() {
  syncQueue_->sync([this] { syncDevices(); });
}

std::map<Uuid, std::shared_ptr<ExtensionDeviceSource>> ExtensionProviderSource::deviceSources()
    const {
  std::map<Uuid, std::shared_ptr<ExtensionDeviceSource>> devices;
  // The copy is a snapshot; a later pass may retire a device that the caller still holds.
  syncQueue_->sync([&] { devices = devices_; });
  return devices;
}

void ExtensionProviderSource::syncDevices() {
  const CameraExtensionShared& shared = services_.shared;
  std::string baseName(CameraExtensionShared::defaultCameraName);
  if (auto defaults = services_.defaults.open(std::string(CameraExtensionShared::appGroupId))) {
    if (auto value = defaults->object(shared.cameraNameDefaultsKey())) {
      if (const std::string* name = value->string()) baseName = *name;
    }
  }
  auto defaults = services_.defaults.open(std::string(CameraExtensionShared::appGroupId));
  std::vector<WatermarkCameraRecord> records = WatermarkCameraRecord::load(defaults.get(), shared);
  // An unopened suite reaches load() as null; whenever no record comes back, the fallback keeps
  // the list from being empty.
  if (records.empty()) records.push_back(WatermarkCameraRecord::fallback());

  // Records that share a physical camera share a device UUID: the first one stands.
  std::map<Uuid, WatermarkCameraRecord> desired;
  for (const auto& record : records)
    desired.try_emplace(record.deviceUID(shared), record);

  for (auto it = devices_.begin(); it != devices_.end();) {
    if (desired.count(it->first)) {
      ++it;
      continue;
    }
    // Retiring comes before the host is asked, so it happens even if the removal is refused.
    it->second->retire();
    if (auto error = provider_->removeDevice(it->second->device())) {
      log_.error("removeDevice failed: %{public}@", error->description);
    }
    // The entry goes even after a refusal, so later passes do not ask for this removal again.
    it = devices_.erase(it);
  }

  for (const auto& [uuid, record] : desired) {
    // A known UUID is skipped whatever its record now says, so a changed camera or base name does
    // not reach a published device.
    if (devices_.count(uuid)) continue;
    auto source = ExtensionDeviceSource::create(record, baseName, services_, fontsLock_);
    if (!source) continue;
    if (auto error = provider_->addDevice(source->device())) {
      log_.error("addDevice failed: %{public}@", error->description);
      // A refused device is not kept in devices_, so the next pass builds it anew and tries again.
      continue;
    }
    devices_.emplace(uuid, std::move(source));
  }

  log_.info("published %d watermark device(s)", devices_.size());
}

}  // namespace mervanto
