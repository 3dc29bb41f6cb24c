// System-wide notifications on the simulated desktop: one file per name in the
// desktop's notifications/ directory; a post writes to it, observers wait on
// inotify for that write.
#pragma once

#include <memory>
#include <string>

#include "platform/notify_center.h"

namespace mervanto::simdesk {

inline constexpr char kNotificationsDirectory[] = "notifications";

// The file of a name is the name with every byte outside [A-Za-z0-9._-] (and a
// leading ".") written as %XX. Names whose file name would exceed 255 bytes cannot
// be posted or observed.
class SimNotifyCenter : public NotifyCenter {
 public:
  explicit SimNotifyCenter(std::string desktopDirectory);

  bool post(const std::string& name) override;
  std::unique_ptr<NotifyObservation> observe(const std::string& name, DispatchQueue& queue,
                                             std::function<void()> handler) override;

  // The file that stands for `name`, or empty when the name is too long.
  std::string notificationFile(const std::string& name) const;

 private:
  std::string desktopDirectory_;
};

}  // namespace mervanto::simdesk
