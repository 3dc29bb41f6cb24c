// The extension's provider: publishes one virtual camera per stored camera record,
// or the fallback camera when none is stored, and follows every change of the list.
#pragma once

#include <map>
#include <memory>
#include <mutex>

#include "MervantoLensExtension/extension_device_source.h"
#include "MervantoLensExtension/extension_services.h"
#include "platform/camera_extension_host.h"
#include "platform/notify_center.h"
#include "platform/runtime/dispatch_queue.h"
#include "platform/uuid.h"

namespace mervanto {

class ExtensionProviderSource : public CameraExtensionProviderSource,
                                public std::enable_shared_from_this<ExtensionProviderSource> {
 public:
  // Makes the provider, publishes the cameras of the stored list and observes the
  // cameras-changed notification for the rest of its life.
  static std::shared_ptr<ExtensionProviderSource> create(ExtensionServices services);
  ~ExtensionProviderSource() override;
  ExtensionProviderSource(const ExtensionProviderSource&) = delete;
  ExtensionProviderSource& operator=(const ExtensionProviderSource&) = delete;

  const std::shared_ptr<CameraExtensionProvider>& provider() const { return provider_; }

  bool connect(const ClientRef&) override { return true; }
  void disconnect(const ClientRef&) override {}
  std::set<ProviderProperty> availableProperties() const override;
  ProviderProperties providerProperties(const std::set<ProviderProperty>& requested) const override;
  bool setProviderProperties(const ProviderProperties&) override { return true; }

  // Brings the published cameras in step with the stored list, on the sync queue;
  // returns once done.
  void synchronize();

  // The published cameras by device UUID, for tests and diagnostics.
  std::map<Uuid, std::shared_ptr<ExtensionDeviceSource>> deviceSources() const;

 private:
  struct PrivateTag {};

 public:
  ExtensionProviderSource(PrivateTag, ExtensionServices services);

 private:
  // On the sync queue.
  void syncDevices();

  ExtensionServices services_;
  Logger log_;
  std::unique_ptr<SerialQueue> syncQueue_;
  // Card drawings of every device share the one font set.
  std::shared_ptr<std::mutex> fontsLock_;
  std::shared_ptr<CameraExtensionProvider> provider_;
  // Owned by the sync queue.
  std::map<Uuid, std::shared_ptr<ExtensionDeviceSource>> devices_;
  std::unique_ptr<NotifyObservation> cameraListObservation_;
};

}  // namespace mervanto
