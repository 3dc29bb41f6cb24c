// Reading the chosen windows of the client list, each window's class kept between
// snapshots and dropped when the server reports a change of it.
#include "platform/linux/x11_class_windows.h"

#include <algorithm>
#include <utility>

#include "platform/linux/x11_connection.h"

namespace mervanto::linuxdesk {

X11ClassWindows::X11ClassWindows(WindowClassChoice chosen) : chosen_(std::move(chosen)) {}
X11ClassWindows::~X11ClassWindows() = default;

std::optional<X11WindowSnapshot> X11ClassWindows::snapshot() {
  if (connection_ && connection_->broken()) connection_.reset();
  if (!connection_) {
    // A new connection watches no window yet: each is read anew.
    windows_.clear();
    connection_ = X11Connection::open();
  }
  if (!connection_) return std::nullopt;

  // Without a window manager the root's children are asked for only then: with one
  // they are the frames of every window.
  X11Connection::ClientList list = connection_->clientList(false);
  // The server answered the list after every event of the moments before: what
  // changed by then is known now.
  X11Connection::Changes changes = connection_->takeChanges();
  for (uint32_t id : changes.classChanged)
    windows_.erase(id);
  for (uint32_t id : changes.destroyed)
    windows_.erase(id);

  // Windows that came into the list are watched and their class read; those that
  // left it are forgotten. One that is gone before it could be read is tried again
  // while the list still holds it.
  ++listNumber_;
  std::vector<uint32_t> unknown;
  for (uint32_t id : list.bottomToTop) {
    auto known = windows_.find(id);
    if (known != windows_.end()) {
      known->second.listNumber = listNumber_;
    } else {
      unknown.push_back(id);
    }
  }
  std::vector<std::optional<X11Connection::WindowClass>> classes =
      connection_->watchClasses(unknown);
  for (size_t i = 0; i < unknown.size(); ++i) {
    if (!classes[i]) continue;
    bool chosen = chosen_(classes[i]->instanceName, classes[i]->className);
    windows_.emplace(unknown[i], Known{chosen, listNumber_});
  }
  std::erase_if(windows_,
                [&](const auto& entry) { return entry.second.listNumber != listNumber_; });

  std::vector<uint32_t> read;
  for (uint32_t id : list.bottomToTop) {
    auto known = windows_.find(id);
    if ((known != windows_.end() && known->second.chosen) || list.activeWindow == id) {
      read.push_back(id);
    }
  }
  X11WindowSnapshot snapshot;
  snapshot.activeWindow = list.activeWindow;
  snapshot.bottomToTop = connection_->windows(read, list.managed);
  // A class changed since it was read: the event is waiting, and the window goes.
  std::erase_if(snapshot.bottomToTop, [&](const X11Window& window) {
    return window.id != list.activeWindow && !chosen_(window.instanceName, window.className);
  });
  connection_->addConnectionPids(snapshot.bottomToTop, X11Connection::ConnectionPids::forEvery);
  // Replies cut short by a broken connection are no snapshot.
  if (connection_->broken()) return std::nullopt;
  return snapshot;
}

}  // namespace mervanto::linuxdesk
