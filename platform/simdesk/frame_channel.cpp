// The frame channel: fixed-size messages on SOCK_SEQPACKET sockets, frame memory
// passed as SCM_RIGHTS descriptors, one thread per server that accepts clients,
// notices their departure and reads what readers give back.
#include "platform/simdesk/frame_channel.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <utility>

namespace mervanto::simdesk {
namespace {

// Carries frames between processes: the pixels stay in memory passed as a descriptor, and small
// messages come back when the receiver takes a frame (consumed) and when it drops the last copy
// (released). ChannelConnection does the socket work and the counting for either end, and the
// server, sender and reader are built on it. A source server broadcasts to its readers; a sink
// server queues what senders enqueue until consume() takes it. One thread per server polls a
// snapshot of the clients and runs the handlers, without holding the lock of the client map.
bool makeAddress(const std::string& path, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof(address.sun_path)) return false;
  std::memcpy(address.sun_path, path.data(), path.size());
  return true;
}

std::string executableOf(pid_t pid) {
  std::array<char, 4096> buffer{};
  std::string link = "/proc/" + std::to_string(pid) + "/exe";
  ssize_t length = ::readlink(link.c_str(), buffer.data(), buffer.size() - 1);
  // readlink writes no terminating zero, so the length decides. The answer is empty when the
  // process is gone or its link cannot be read.
  return length > 0 ? std::string(buffer.data(), size_t(length)) : std::string();
}

}  // namespace

// One end of a connection: its socket, the frames it sent that the other end has
// not consumed or released, and the next transfer number.
class ChannelConnection : public std::enable_shared_from_this<ChannelConnection> {
 public:
  // kControl covers messages dealt with inside readOne, ignored ones included, so the caller just
  // reads on; kNothing means that the socket is empty for now.
  enum class ReadResult { kFrame, kStart, kStop, kControl, kNothing, kEnded };
  enum class SendResult { kSent, kWouldBlock, kClosed };

  explicit ChannelConnection(int fd, ChannelPeer peer = {}) : fd_(fd), peer_(std::move(peer)) {}
  // The descriptor is closed here and nowhere else, so its number stays valid for whoever holds a
  // shared_ptr, as serve() does while it polls.
  ~ChannelConnection() { ::close(fd_); }

  int fd() const { return fd_; }
  const ChannelPeer& peer() const { return peer_; }

  SendResult sendFrame(const std::shared_ptr<FrameBuffer>& buffer, FrameMetadata metadata) {
    // Held over both the send and the bookkeeping: the answer to a frame may be read on another
    // thread at once, and an erase that ran before the insert would leave the transfer counted for
    // good.
    std::lock_guard lock(mutex_);
    if (ended_) return SendResult::kClosed;
    WireMessage message = frameMessage(nextTransfer_, metadata, buffer->width(), buffer->height(),
                                       buffer->bytesPerRow());
    iovec part{&message, sizeof(message)};
    alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(int))> control{};
    msghdr header{};
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    header.msg_control = control.data();
    header.msg_controllen = control.size();
    cmsghdr* descriptor = CMSG_FIRSTHDR(&header);
    descriptor->cmsg_level = SOL_SOCKET;
    descriptor->cmsg_type = SCM_RIGHTS;
    descriptor->cmsg_len = CMSG_LEN(sizeof(int));
    int fd = buffer->fileDescriptor();
    // Copied bytewise because CMSG_DATA is not promised to be aligned for an int.
    std::memcpy(CMSG_DATA(descriptor), &fd, sizeof(int));
    ssize_t sent;
    do {
      // Does not wait, since the mutex is held, and asks for EPIPE instead of a SIGPIPE that could
      // end the process when the other side has gone.
      sent = ::sendmsg(fd_, &header, MSG_DONTWAIT | MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0) {
      // Nothing was sent, so the transfer number is not used up and the connection stays usable.
      if (errno == EAGAIN || errno == EWOULDBLOCK) return SendResult::kWouldBlock;
      ended_ = true;
      return SendResult::kClosed;
    }
    unconsumed_.insert(nextTransfer_);
    // Keeps a reference to the buffer until the receiver reports its release, so the sender's side
    // does not let go of memory still being read.
    unreleased_[nextTransfer_] = buffer;
    ++nextTransfer_;
    return SendResult::kSent;
  }

  // Reads one message without waiting. Control messages are handled here; a frame
  // is put in `frame` with its transfer number in `transfer`, and the caller says
  // when it leaves the queue. Nothing is believed about the frame but what fits it.
  ReadResult readOne(std::optional<ChannelFrame>& frame, uint64_t& transfer) {
    WireMessage message;
    iovec part{&message, sizeof(message)};
    // Room for eight descriptors, though a frame brings one, so that extra ones are seen, counted
    // and closed below. The buffer starts as zeros, so after a failed recvmsg the loop finds no
    // SCM_RIGHTS entry in it.
    alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(int) * 8)> control{};
    msghdr header{};
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    header.msg_control = control.data();
    header.msg_controllen = control.size();
    ssize_t received;
    do {
      received = ::recvmsg(fd_, &header, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    } while (received < 0 && errno == EINTR);
    std::vector<int> fds;
    for (cmsghdr* c = CMSG_FIRSTHDR(&header); c != nullptr; c = CMSG_NXTHDR(&header, c)) {
      if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
      // The length includes the header: on 64-bit Linux CMSG_LEN(0) is 16, so a length of 20 means
      // one descriptor.
      size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
      for (size_t i = 0; i < count; ++i) {
        int fd;
        std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof(int));
        fds.push_back(fd);
      }
    }
    if (received < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) return ReadResult::kNothing;
      markEnded();
      return ReadResult::kEnded;
    }
    // Zero bytes are taken as the end of the connection; the messages sent here are never empty.
    if (received == 0) {
      markEnded();
      return ReadResult::kEnded;
    }
    auto decoded =
        decodeMessage(std::string_view(reinterpret_cast<const char*>(&message), size_t(received)),
                      header.msg_flags, fds.size());
    using Meaning = ReceivedMessage::Meaning;
    if (decoded.meaning == Meaning::kFrame) {
      // Relies on decodeMessage answering kFrame only when a descriptor came along. The descriptor
      // is adopt()'s from here on: neither path below closes it.
      auto mapped = FrameBuffer::adopt(fds[0], decoded.width, decoded.height, decoded.bytesPerRow);
      if (!mapped) {
        // An unusable frame leaves the sender's queue at once.
        sendControl(MessageKind::kConsumed, decoded.transfer);
        // Both answers are needed, because the sender counts the two states separately and would
        // otherwise hold on to its buffer.
        sendControl(MessageKind::kReleased, decoded.transfer);
        return ReadResult::kControl;
      }
      transfer = decoded.transfer;
      frame = ChannelFrame{withRelease(std::move(mapped), decoded.transfer), decoded.metadata};
      return ReadResult::kFrame;
    }
    for (int fd : fds)
      ::close(fd);
    switch (decoded.meaning) {
      case Meaning::kStart:
        return ReadResult::kStart;
      case Meaning::kStop:
        return ReadResult::kStop;
      case Meaning::kConsumed: {
        std::lock_guard lock(mutex_);
        // Erasing by number makes a repeated or unknown transfer harmless to the count; nothing
        // changes.
        unconsumed_.erase(decoded.transfer);
        break;
      }
      case Meaning::kReleased: {
        std::lock_guard lock(mutex_);
        unreleased_.erase(decoded.transfer);
        break;
      }
      case Meaning::kFrame:
      case Meaning::kIgnored:
        break;
    }
    return ReadResult::kControl;
  }

  // Reads control messages until none waits; false once the other end is gone.
  bool drainControl() {
    for (;;) {
      std::optional<ChannelFrame> ignored;
      uint64_t transfer = 0;
      switch (readOne(ignored, transfer)) {
        case ReadResult::kNothing:
          return true;
        case ReadResult::kEnded:
          return false;
        case ReadResult::kFrame:
          // This end does not want frames, so one that arrives is given straight back: consumed is
          // sent here, and released follows when `ignored` goes out of scope at the end of the
          // round.
          sendControl(MessageKind::kConsumed, transfer);
          break;
        case ReadResult::kStart:
        case ReadResult::kStop:
        case ReadResult::kControl:
          break;
      }
    }
  }

  // False when the message could not be sent.
  bool sendControl(MessageKind kind, uint64_t transfer) {
    WireMessage message = controlMessage(kind, transfer);
    ssize_t sent;
    do {
      // Takes no lock, so a frame's deleter may call it from whichever thread drops the last copy.
      // A full socket buffer makes it fail instead of waiting.
      sent = ::send(fd_, &message, sizeof(message), MSG_DONTWAIT | MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return sent == ssize_t(sizeof(message));
  }

  // Sink server side: frames read off the socket wait here until consumed, so the
  // server can read start and stop messages as they come; at most the queue's
  // capacity wait, beyond that the socket is left unread.
  struct Pending {
    ChannelFrame frame;
    uint64_t transfer = 0;
  };
  void pushPending(ChannelFrame frame, uint64_t transfer) {
    std::lock_guard lock(mutex_);
    pending_.push_back({std::move(frame), transfer});
  }
  // The oldest waiting frame, which leaves the sender's queue now.
  std::optional<ChannelFrame> popPending() {
    std::optional<Pending> oldest;
    {
      std::lock_guard lock(mutex_);
      if (pending_.empty()) return std::nullopt;
      oldest = std::move(pending_.front());
      pending_.pop_front();
    }
    // Sent only now, not when the frame was read off the socket, so a waiting frame still counts
    // against the sender's queue.
    sendControl(MessageKind::kConsumed, oldest->transfer);
    return std::move(oldest->frame);
  }
  size_t pendingCount() {
    std::lock_guard lock(mutex_);
    return pending_.size();
  }
  // Whether a start came without a stop after it; answers the old value.
  bool setStarted(bool started) {
    std::lock_guard lock(mutex_);
    // The old value lets callers report changes only: start, start, stop, stop gives one started
    // call and one stopped call.
    return std::exchange(started_, started);
  }
  void clearPending() {
    // Declared before the lock and so destroyed after it is let go: the frames' deleters, which
    // unmap memory and send messages, run outside the mutex.
    std::deque<Pending> dropped;
    std::lock_guard lock(mutex_);
    dropped.swap(pending_);
  }

  size_t unconsumedCount() {
    std::lock_guard lock(mutex_);
    return unconsumed_.size();
  }
  size_t unreleasedCount() {
    std::lock_guard lock(mutex_);
    return unreleased_.size();
  }
  bool ended() {
    std::lock_guard lock(mutex_);
    return ended_;
  }

 private:
  void markEnded() {
    std::lock_guard lock(mutex_);
    ended_ = true;
    // No more answers can come, so the counts go to zero and the references to sent buffers are
    // dropped.
    unconsumed_.clear();
    unreleased_.clear();
  }

  // Wraps a received frame so that dropping its last copy tells the sender.
  std::shared_ptr<FrameBuffer> withRelease(std::shared_ptr<FrameBuffer> mapped, uint64_t transfer) {
    // Taken before `mapped` moves into the deleter. The new pointer shows the same frame, while
    // the deleter owns the real one.
    FrameBuffer* raw = mapped.get();
    // Weak, because frames in pending_ belong to the connection itself and a strong pointer would
    // make a cycle; a frame kept by a caller does not hold the socket open either.
    std::weak_ptr<ChannelConnection> weak = weak_from_this();
    return std::shared_ptr<FrameBuffer>(
        raw, [mapped = std::move(mapped), weak, transfer](FrameBuffer*) mutable {
          // The mapping goes first, since the sender may take its memory back as soon as it hears
          // of the release.
          mapped.reset();
          if (auto connection = weak.lock()) {
            connection->sendControl(MessageKind::kReleased, transfer);
          }
        });
  }

  const int fd_;
  const ChannelPeer peer_;
  std::mutex mutex_;
  bool ended_ = false;
  // Frames count from 1; start and stop messages carry 0.
  uint64_t nextTransfer_ = 1;
  // Frames the receiver has not yet taken, which is what limits FrameSender. A frame can leave
  // here and stay in unreleased_, which is what limits broadcast().
  std::set<uint64_t> unconsumed_;
  std::map<uint64_t, std::shared_ptr<FrameBuffer>> unreleased_;
  std::deque<Pending> pending_;
  bool started_ = false;
};

namespace {

std::shared_ptr<ChannelConnection> connectTo(const std::string& socketPath) {
  sockaddr_un address;
  if (!makeAddress(socketPath, address)) return nullptr;
  // The socket itself stays in blocking mode, so connect may wait; later sends and receives ask
  // not to wait call by call.
  int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    ::close(fd);
    return nullptr;
  }
  return std::make_shared<ChannelConnection>(fd);
}

}  // namespace

std::unique_ptr<FrameChannelServer> FrameChannelServer::listen(const std::string& socketPath,
                                                               FrameDirection direction,
                                                               Handlers handlers) {
  sockaddr_un address;
  if (!makeAddress(socketPath, address)) return nullptr;
  // A socket left by an earlier run is replaced; anything else at the path is kept.
  struct stat st {};
  // lstat does not follow a link, so a symbolic link to a socket is kept as well, and bind then
  // fails on the occupied path.
  if (::lstat(socketPath.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) {
    ::unlink(socketPath.c_str());
  }
  int listenFd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (listenFd < 0) return nullptr;
  if (::bind(listenFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(listenFd, 16) != 0) {
    ::close(listenFd);
    return nullptr;
  }
  int wakeFd = ::eventfd(0, EFD_CLOEXEC);
  // From here on bind has created the path, so giving up has to remove it along with closing the
  // socket.
  if (wakeFd < 0) {
    ::close(listenFd);
    ::unlink(socketPath.c_str());
    return nullptr;
  }
  return std::unique_ptr<FrameChannelServer>(
      new FrameChannelServer(socketPath, direction, std::move(handlers), listenFd, wakeFd));
}

FrameChannelServer::FrameChannelServer(std::string socketPath, FrameDirection direction,
                                       Handlers handlers, int listenFd, int wakeFd)
    : socketPath_(std::move(socketPath)),
      direction_(direction),
      handlers_(std::move(handlers)),
      listenFd_(listenFd),
      wakeFd_(wakeFd) {
  // Started in the body, after every member has its value, because serve() uses them at once.
  thread_ = std::thread([this] { serve(); });
}

FrameChannelServer::~FrameChannelServer() {
  // Set before the wake, so that the thread finds it when the poll returns. The join comes before
  // the descriptors close, as the thread still polls them. A handler must not destroy the server:
  // it runs on this thread, which cannot join itself. Clients still connected get no stopped or
  // disconnected call.
  stopping_ = true;
  wake();
  thread_.join();
  {
    std::lock_guard lock(mutex_);
    clients_.clear();
  }
  ::close(listenFd_);
  ::close(wakeFd_);
  ::unlink(socketPath_.c_str());
}

void FrameChannelServer::wake() {
  // An eventfd takes an 8-byte number and adds it to its counter, so several wakes before one read
  // merge into one.
  uint64_t one = 1;
  (void)!::write(wakeFd_, &one, sizeof(one));
}

std::vector<ChannelPeer> FrameChannelServer::clients() const {
  std::lock_guard lock(mutex_);
  std::vector<ChannelPeer> peers;
  for (const auto& [id, connection] : clients_)
    peers.push_back(connection->peer());
  return peers;
}

bool FrameChannelServer::hasClient(uint64_t clientId) const {
  std::lock_guard lock(mutex_);
  return clients_.count(clientId) != 0;
}

void FrameChannelServer::serve() {
  for (;;) {
    // The shared pointers keep each socket open during the poll, which runs without the lock so
    // that other threads can reach the map meanwhile.
    std::vector<std::shared_ptr<ChannelConnection>> watched;
    {
      std::lock_guard lock(mutex_);
      for (const auto& [id, connection] : clients_)
        watched.push_back(connection);
    }
    std::vector<pollfd> fds{{wakeFd_, POLLIN, 0}, {listenFd_, POLLIN, 0}};
    // A source's clients send back releases; a sink's send frames, start and stop,
    // read while fewer than the queue's capacity of frames wait for consume().
    for (const auto& connection : watched) {
      short events = POLLIN;
      if (direction_ == FrameDirection::kSink &&
          connection->pendingCount() >= kFrameQueueCapacity) {
        // poll reports hang-ups and errors even when no events are asked for, so a departure is
        // still noticed. Asking for POLLIN here would make poll return again and again for data
        // nobody reads.
        events = 0;
      }
      fds.push_back({connection->fd(), events, 0});
    }
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[0].revents != 0) {
      // Reading sets the counter back to zero; otherwise the next poll would return at once.
      uint64_t count;
      (void)!::read(wakeFd_, &count, sizeof(count));
      if (stopping_) return;
    }
    // A new client enters the map, not `watched`, so the index pairing below still holds; it is
    // polled from the next round on.
    if (fds[1].revents & POLLIN) acceptClient();
    for (size_t i = 0; i < watched.size(); ++i) {
      // The first two slots are the wake and listening descriptors, so client 0 is at index 2.
      short revents = fds[i + 2].revents;
      if (revents == 0) continue;
      bool gone = (revents & (POLLHUP | POLLERR)) != 0;
      if (revents & POLLIN) {
        // The read stands first in the condition so that it runs even when a hang-up came with the
        // data; a client's last messages are handled before it is dropped.
        gone = (direction_ == FrameDirection::kSource ? !watched[i]->drainControl()
                                                      : !readSink(*watched[i])) ||
               gone;
      }
      if (gone) dropClient(watched[i]->peer().id);
    }
  }
}

bool FrameChannelServer::readSink(ChannelConnection& connection) {
  // Stops at the capacity even if more waits on the socket; serve() then leaves that socket unread
  // until consume() makes room.
  while (connection.pendingCount() < kFrameQueueCapacity) {
    std::optional<ChannelFrame> frame;
    uint64_t transfer = 0;
    switch (connection.readOne(frame, transfer)) {
      case ChannelConnection::ReadResult::kFrame:
        connection.pushPending(std::move(*frame), transfer);
        break;
      case ChannelConnection::ReadResult::kStart:
        if (!connection.setStarted(true) && handlers_.started) handlers_.started(connection.peer());
        break;
      case ChannelConnection::ReadResult::kStop:
        if (connection.setStarted(false) && handlers_.stopped) handlers_.stopped(connection.peer());
        break;
      case ChannelConnection::ReadResult::kControl:
        break;
      case ChannelConnection::ReadResult::kNothing:
        return true;
      case ChannelConnection::ReadResult::kEnded:
        return false;
    }
  }
  return true;
}

void FrameChannelServer::acceptClient() {
  int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  ucred credentials{};
  socklen_t length = sizeof(credentials);
  // The kernel supplies these credentials, so the pid does not rest on anything the client says.
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
    ::close(fd);
    return;
  }
  ChannelPeer peer;
  peer.pid = credentials.pid;
  peer.executablePath = executableOf(credentials.pid);
  std::shared_ptr<ChannelConnection> connection;
  {
    std::lock_guard lock(mutex_);
    peer.id = nextId_++;
    connection = std::make_shared<ChannelConnection>(fd, peer);
    // Entered before the handler below is called, and the lock is released by then, so the handler
    // can already use the server's methods with this id.
    clients_[peer.id] = connection;
  }
  if (handlers_.connected && !handlers_.connected(peer)) {
    // Refused: the connection closes before anything it sent is read.
    std::lock_guard lock(mutex_);
    clients_.erase(peer.id);
  }
}

void FrameChannelServer::disconnect(uint64_t clientId) {
  // Only shuts the socket down and returns, so hasClient() may stay true for a moment. An unknown
  // id does nothing.
  std::lock_guard lock(mutex_);
  auto found = clients_.find(clientId);
  // The server's thread sees the shut-down socket and reports the departure.
  if (found != clients_.end()) ::shutdown(found->second->fd(), SHUT_RDWR);
}

void FrameChannelServer::dropClient(uint64_t id) {
  std::shared_ptr<ChannelConnection> connection;
  {
    std::lock_guard lock(mutex_);
    auto found = clients_.find(id);
    if (found == clients_.end()) return;
    // This copy keeps the connection and its peer() alive for the handlers after the map has let
    // go of it.
    connection = found->second;
    clients_.erase(found);
  }
  connection->clearPending();
  // A sender that leaves while started has stopped.
  if (connection->setStarted(false) && handlers_.stopped) handlers_.stopped(connection->peer());
  if (handlers_.disconnected) handlers_.disconnected(connection->peer());
}

std::optional<ChannelFrame> FrameChannelServer::consume(uint64_t clientId) {
  if (direction_ != FrameDirection::kSink) return std::nullopt;
  std::shared_ptr<ChannelConnection> connection;
  {
    std::lock_guard lock(mutex_);
    auto found = clients_.find(clientId);
    if (found == clients_.end()) return std::nullopt;
    connection = found->second;
  }
  // Read before the pop, which lowers the count. Without the wake, the thread would sleep on in a
  // poll that does not ask for this client's data.
  bool wasFull = connection->pendingCount() >= kFrameQueueCapacity;
  auto frame = connection->popPending();
  // A full queue is not being read; it is again now that there is room.
  if (frame && wasFull) wake();
  return frame;
}

size_t FrameChannelServer::broadcast(const std::shared_ptr<FrameBuffer>& buffer,
                                     FrameMetadata metadata) {
  if (direction_ != FrameDirection::kSource || !buffer) return 0;
  std::vector<std::shared_ptr<ChannelConnection>> targets;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, connection] : clients_)
      targets.push_back(connection);
  }
  size_t delivered = 0;
  // Counts unreleased frames, not unconsumed ones: next() reports a frame consumed as it hands it
  // over, so only releases show how many a reader still holds. A full socket also means a missed
  // frame, and neither adds to the answer.
  for (const auto& connection : targets) {
    // A reader that holds the capacity's worth of frames is behind: it misses this one.
    if (connection->unreleasedCount() >= kFrameQueueCapacity) continue;
    if (connection->sendFrame(buffer, metadata) == ChannelConnection::SendResult::kSent) {
      ++delivered;
    }
  }
  return delivered;
}

FrameSender::FrameSender(std::shared_ptr<ChannelConnection> connection)
    : connection_(std::move(connection)) {}
FrameSender::~FrameSender() = default;

std::unique_ptr<FrameSender> FrameSender::connect(const std::string& socketPath) {
  auto connection = connectTo(socketPath);
  if (!connection) return nullptr;
  return std::unique_ptr<FrameSender>(new FrameSender(std::move(connection)));
}

FrameSender::EnqueueResult FrameSender::enqueue(const std::shared_ptr<FrameBuffer>& buffer,
                                                FrameMetadata metadata) {
  // The waiting answers are read first, because the count checked next goes down only when they
  // are handled.
  if (!buffer || !connection_->drainControl()) return EnqueueResult::kDisconnected;
  if (connection_->unconsumedCount() >= kFrameQueueCapacity) return EnqueueResult::kQueueFull;
  switch (connection_->sendFrame(buffer, metadata)) {
    case ChannelConnection::SendResult::kSent:
      return EnqueueResult::kEnqueued;
    case ChannelConnection::SendResult::kWouldBlock:
      // A full socket buffer is reported like a full queue: the frame was not sent, and the caller
      // may try again.
      return EnqueueResult::kQueueFull;
    case ChannelConnection::SendResult::kClosed:
      break;
  }
  return EnqueueResult::kDisconnected;
}

bool FrameSender::start() {
  return connection_->drainControl() && connection_->sendControl(MessageKind::kStart, 0);
}

bool FrameSender::stop() {
  return connection_->drainControl() && connection_->sendControl(MessageKind::kStop, 0);
}

size_t FrameSender::queueCount() {
  // The result can be ignored: finding the other end gone empties the set, so the answer is then
  // 0.
  connection_->drainControl();
  return connection_->unconsumedCount();
}

bool FrameSender::connected() {
  return connection_->drainControl();
}

FrameReader::FrameReader(std::shared_ptr<ChannelConnection> connection)
    : connection_(std::move(connection)) {}
FrameReader::~FrameReader() = default;

std::unique_ptr<FrameReader> FrameReader::connect(const std::string& socketPath) {
  auto connection = connectTo(socketPath);
  if (!connection) return nullptr;
  return std::unique_ptr<FrameReader>(new FrameReader(std::move(connection)));
}

std::optional<ChannelFrame> FrameReader::next(double seconds) {
  // One deadline covers the whole call, however many messages or interruptions come between. The
  // first read comes before any waiting, so 0 seconds still returns a frame that is already there.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    std::optional<ChannelFrame> frame;
    uint64_t transfer = 0;
    switch (connection_->readOne(frame, transfer)) {
      case ChannelConnection::ReadResult::kFrame:
        // Frees the place in the sender's queue now; the release follows when the caller drops its
        // last copy.
        connection_->sendControl(MessageKind::kConsumed, transfer);
        return frame;
      case ChannelConnection::ReadResult::kEnded:
        return std::nullopt;
      case ChannelConnection::ReadResult::kStart:
      case ChannelConnection::ReadResult::kStop:
      case ChannelConnection::ReadResult::kControl:
        continue;
      case ChannelConnection::ReadResult::kNothing:
        // Leaves only the switch and goes on to the wait, while the cases above go straight back
        // to reading.
        break;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // The cast drops fractions, so with 0.4 ms left the count is 0 and the call ends.
    if (left.count() <= 0) return std::nullopt;
    pollfd wait{connection_->fd(), POLLIN, 0};
    if (::poll(&wait, 1, int(left.count())) < 0 && errno != EINTR) return std::nullopt;
  }
}

bool FrameReader::connected() {
  // Only looks at what earlier reads found. Draining, as FrameSender does, would throw away frames
  // meant for next(), so a departure shows here once next() has met it.
  return !connection_->ended();
}

}  // namespace mervanto::simdesk
