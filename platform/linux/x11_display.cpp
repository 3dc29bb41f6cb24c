// Snapshots of every client window, each read in full.
#include "platform/linux/x11_display.h"

#include "platform/linux/x11_connection.h"

namespace mervanto::linuxdesk {

X11Display::X11Display() = default;
X11Display::~X11Display() = default;

std::optional<X11WindowSnapshot> X11Display::snapshot() {
  std::lock_guard lock(mutex_);
  if (connection_ && connection_->broken()) connection_.reset();
  if (!connection_) connection_ = X11Connection::open();
  if (!connection_) return std::nullopt;

  // The root's children are asked for at once, in case there is no stacking list.
  X11Connection::ClientList list = connection_->clientList(true);
  X11WindowSnapshot snapshot;
  snapshot.activeWindow = list.activeWindow;
  snapshot.bottomToTop = connection_->windows(list.bottomToTop, list.managed);
  // Every window's: what the server vouches for is what the owners may be read by.
  connection_->addConnectionPids(snapshot.bottomToTop, X11Connection::ConnectionPids::forEvery);
  // Replies cut short by a broken connection are no snapshot.
  if (connection_->broken()) return std::nullopt;
  return snapshot;
}

}  // namespace mervanto::linuxdesk
