// Frames between processes over a UNIX-domain packet socket: each frame is one
// small message carrying its shared-memory descriptor, so no pixel is copied on
// the way. A server owns the socket of one stream; in a sink its clients send
// frames that the server consumes one at a time, in a source the server sends
// every frame to all its clients. Who a client is comes from the kernel only.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/frame_buffer.h"
#include "platform/simdesk/frame_message.h"

namespace mervanto::simdesk {

// Frames a sender may have waiting in a sink before further ones are refused, and
// frames a source client may hold unreleased before it misses new ones.
inline constexpr size_t kFrameQueueCapacity = 4;

// A frame that arrived: its memory is mapped from the sender's buffer; the sender
// learns it is free again once the last copy of `buffer` is gone.
struct ChannelFrame {
  std::shared_ptr<FrameBuffer> buffer;
  FrameMetadata metadata;
};

// A connected client as the kernel reports it: pid from SO_PEERCRED at connect
// time, executable from /proc/<pid>/exe (empty when it cannot be read).
struct ChannelPeer {
  uint64_t id = 0;  // unique within one server
  pid_t pid = 0;
  std::string executablePath;
};

enum class FrameDirection {
  kSink,    // clients send, the server consumes
  kSource,  // the server sends, every client receives
};

class ChannelConnection;

class FrameChannelServer {
 public:
  // All run on the server's thread, one at a time.
  struct Handlers {
    // The verdict on a new client: false closes its connection before anything it
    // sent is read (and no other handler hears of it).
    std::function<bool(const ChannelPeer&)> connected;
    std::function<void(const ChannelPeer&)> disconnected;
    // Sink: the client's start and stop messages. A client that leaves after a start
    // without a stop has stopped (reported before its departure).
    std::function<void(const ChannelPeer&)> started;
    std::function<void(const ChannelPeer&)> stopped;
  };

  // Listens at `socketPath` (an old socket there is replaced). Answers nothing
  // when the socket cannot be made.
  static std::unique_ptr<FrameChannelServer> listen(const std::string& socketPath,
                                                    FrameDirection direction, Handlers handlers);
  ~FrameChannelServer();  // disconnects every client and removes the socket
  FrameChannelServer(const FrameChannelServer&) = delete;
  FrameChannelServer& operator=(const FrameChannelServer&) = delete;

  const std::string& socketPath() const { return socketPath_; }
  std::vector<ChannelPeer> clients() const;
  bool hasClient(uint64_t clientId) const;
  // Closes the connection of `clientId`; its departure is reported as usual.
  void disconnect(uint64_t clientId);

  // Sink: the oldest frame client `clientId` has waiting, or nothing at once when
  // it has none (or is gone). The server's thread reads frames off the socket as
  // they come, so one just sent may take a moment to be here. The frame leaves the
  // sender's queue.
  std::optional<ChannelFrame> consume(uint64_t clientId);
  // Source: sends the frame to every client that is not still holding the
  // capacity's worth of earlier frames; answers how many it went to.
  size_t broadcast(const std::shared_ptr<FrameBuffer>& buffer, FrameMetadata metadata);

 private:
  FrameChannelServer(std::string socketPath, FrameDirection direction, Handlers handlers,
                     int listenFd, int wakeFd);
  void serve();
  void wake();
  bool readSink(ChannelConnection& connection);
  void acceptClient();
  void dropClient(uint64_t id);

  std::string socketPath_;
  FrameDirection direction_;
  Handlers handlers_;
  int listenFd_;
  int wakeFd_;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::map<uint64_t, std::shared_ptr<ChannelConnection>> clients_;
  uint64_t nextId_ = 1;
  std::thread thread_;
};

// The sending side of a sink (the helper feeding a virtual camera).
class FrameSender {
 public:
  enum class EnqueueResult { kEnqueued, kQueueFull, kDisconnected };

  static std::unique_ptr<FrameSender> connect(const std::string& socketPath);
  ~FrameSender();
  FrameSender(const FrameSender&) = delete;
  FrameSender& operator=(const FrameSender&) = delete;

  // Hands the frame over without copying; the buffer is kept from reuse (its
  // reference held) until the receiver is done with it.
  EnqueueResult enqueue(const std::shared_ptr<FrameBuffer>& buffer, FrameMetadata metadata);
  // Tell the sink its stream begins or ends; false when the connection is gone.
  bool start();
  bool stop();
  // Frames sent and not yet consumed.
  size_t queueCount();
  size_t queueCapacity() const { return kFrameQueueCapacity; }
  bool connected();

 private:
  explicit FrameSender(std::shared_ptr<ChannelConnection> connection);
  std::shared_ptr<ChannelConnection> connection_;
};

// A client of a source (a video app reading a virtual camera).
class FrameReader {
 public:
  static std::unique_ptr<FrameReader> connect(const std::string& socketPath);
  ~FrameReader();
  FrameReader(const FrameReader&) = delete;
  FrameReader& operator=(const FrameReader&) = delete;

  // The next frame within `seconds`; nothing on timeout or when the source ended.
  std::optional<ChannelFrame> next(double seconds);
  bool connected();

 private:
  explicit FrameReader(std::shared_ptr<ChannelConnection> connection);
  std::shared_ptr<ChannelConnection> connection_;
};

}  // namespace mervanto::simdesk
