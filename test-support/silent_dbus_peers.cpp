// Silent D-Bus peers.
#include "test-support/silent_dbus_peers.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

namespace mervanto {

// Sets up peers that hold a socket or a bus name without answering, and reports failure through
// listening() or owns() instead of throwing.
SilentSocket::SilentSocket(const std::string& path) : address_("unix:path=" + path) {
  fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path holds 108 bytes on Linux, so 107 characters still fit with the closing null and 108
  // are refused.
  if (fd_ < 0 || path.size() >= sizeof(address.sun_path)) return;
  path.copy(address.sun_path, sizeof(address.sun_path) - 1);
  listening_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
               ::listen(fd_, 16) == 0;
}

SilentSocket::~SilentSocket() {
  if (fd_ >= 0) ::close(fd_);
}

SilentNameOwner::SilentNameOwner(const std::string& address, const char* name) {
  if (sd_bus_new(&bus_) < 0) {
    bus_ = nullptr;
    return;
  }
  // As a bus client the connection says Hello, which name requests need.
  if (sd_bus_set_address(bus_, address.c_str()) < 0 || sd_bus_set_bus_client(bus_, 1) < 0 ||
      sd_bus_start(bus_) < 0) {
    return;
  }
  // The one call it makes; from then on it reads nothing.
  owns_ = sd_bus_request_name(bus_, name, 0) >= 0;
}

SilentNameOwner::~SilentNameOwner() {
  sd_bus_close_unref(bus_);
}

}  // namespace mervanto
