// The PipeWire connection: loop thread, context, core and registry, and the core's
// error that tells the server has gone.
#include "platform/linux/pipewire_session.h"

#include <pipewire/pipewire.h>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace mervanto::linuxdesk {

namespace {

// PipeWire's own state, set up once for the process and kept until it ends.
void initializeLibrary() {
  static std::once_flag once;
  std::call_once(once, [] { pw_init(nullptr, nullptr); });
}

std::string lookup(const spa_dict* props, const char* key) {
  const char* value = props != nullptr ? spa_dict_lookup(props, key) : nullptr;
  return value != nullptr ? value : "";
}

}  // namespace

LoopLock::LoopLock(pw_thread_loop* loop) : loop_(loop) {
  pw_thread_loop_lock(loop_);
}

LoopLock::~LoopLock() {
  pw_thread_loop_unlock(loop_);
}

struct PipeWireSession::Hooks {
  spa_hook core{};
  spa_hook registry{};
  // The error the core reported, 0 while none.
  int coreError = 0;
};

// The C callbacks; each runs on the loop thread with the loop lock held.
struct PipeWireSession::Callbacks {
  static void done(void* data, uint32_t id, int seq) {
    auto* session = static_cast<PipeWireSession*>(data);
    if (id != PW_ID_CORE || seq != session->pendingSync_) return;
    session->synced_ = true;
    pw_thread_loop_signal(session->loop_, false);
  }

  // An error of the core itself ends the connection: the socket broke (-EPIPE) or
  // the server turned us away.
  static void error(void* data, uint32_t id, int, int res, const char*) {
    auto* session = static_cast<PipeWireSession*>(data);
    if (id != PW_ID_CORE) return;
    session->hooks_->coreError = res;
    session->markLost();
  }

  static void global(void* data, uint32_t id, uint32_t, const char* type, uint32_t,
                     const spa_dict* props) {
    if (type == nullptr || std::strcmp(type, PW_TYPE_INTERFACE_Node) != 0) return;
    auto* session = static_cast<PipeWireSession*>(data);
    session->nodes_[id] =
        PipeWireNode{id, lookup(props, PW_KEY_NODE_NAME), lookup(props, PW_KEY_MEDIA_CLASS)};
  }

  static void globalRemove(void* data, uint32_t id) {
    static_cast<PipeWireSession*>(data)->nodes_.erase(id);
  }

  static pw_core_events coreEvents() {
    pw_core_events events{};
    events.version = PW_VERSION_CORE_EVENTS;
    events.done = done;
    events.error = error;
    return events;
  }

  static pw_registry_events registryEvents() {
    pw_registry_events events{};
    events.version = PW_VERSION_REGISTRY_EVENTS;
    events.global = global;
    events.global_remove = globalRemove;
    return events;
  }
};

PipeWireSession::PipeWireSession() : hooks_(std::make_unique<Hooks>()) {}

std::unique_ptr<PipeWireSession> PipeWireSession::connect(const std::string& clientName,
                                                          double seconds, ConnectOutcome* outcome) {
  static const pw_core_events coreEvents = Callbacks::coreEvents();
  static const pw_registry_events registryEvents = Callbacks::registryEvents();
  initializeLibrary();
  *outcome = ConnectOutcome::unreachable;
  std::unique_ptr<PipeWireSession> session(new PipeWireSession());
  session->loop_ = pw_thread_loop_new("com.mervanto.desktop.pipewire", nullptr);
  if (session->loop_ == nullptr) return nullptr;
  session->context_ = pw_context_new(pw_thread_loop_get_loop(session->loop_), nullptr, 0);
  if (session->context_ == nullptr || pw_thread_loop_start(session->loop_) < 0) return nullptr;
  {
    LoopLock lock(session->loop_);
    pw_properties* properties = pw_properties_new(PW_KEY_APP_NAME, clientName.c_str(), nullptr);
    session->core_ = pw_context_connect(session->context_, properties, 0);
    if (session->core_ == nullptr) {
      if (errno == EACCES || errno == EPERM) *outcome = ConnectOutcome::refused;
      return nullptr;
    }
    pw_core_add_listener(session->core_, &session->hooks_->core, &coreEvents, session.get());
    session->registry_ = pw_core_get_registry(session->core_, PW_VERSION_REGISTRY, 0);
    pw_registry_add_listener(session->registry_, &session->hooks_->registry, &registryEvents,
                             session.get());
  }
  if (!session->roundTrip(seconds)) {
    int error = session->hooks_->coreError;
    // A server that refuses us says so (EACCES, EPERM). One that restricts us (a
    // sandboxed client) holds every request, without a word, until its session
    // manager grants permissions: the connection stays up and nothing answers.
    bool held = !session->lost();
    if (error == -EACCES || error == -EPERM || held) *outcome = ConnectOutcome::refused;
    return nullptr;
  }
  *outcome = ConnectOutcome::connected;
  return session;
}

PipeWireSession::~PipeWireSession() {
  // With the loop thread stopped nothing else touches the objects.
  if (loop_ != nullptr) pw_thread_loop_stop(loop_);
  if (registry_ != nullptr) {
    spa_hook_remove(&hooks_->registry);
    pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry_));
  }
  if (core_ != nullptr) {
    spa_hook_remove(&hooks_->core);
    pw_core_disconnect(core_);
  }
  if (context_ != nullptr) pw_context_destroy(context_);
  if (loop_ != nullptr) pw_thread_loop_destroy(loop_);
}

bool PipeWireSession::roundTrip(double seconds) {
  LoopLock lock(loop_);
  if (lost_) return false;
  synced_ = false;
  pendingSync_ = pw_core_sync(core_, PW_ID_CORE, pendingSync_);
  timespec deadline{};
  pw_thread_loop_get_time(loop_, &deadline, static_cast<int64_t>(seconds * 1e9));
  while (!synced_ && !lost_) {
    if (pw_thread_loop_timed_wait_full(loop_, &deadline) != 0) break;
  }
  return synced_ && !lost_;
}

bool PipeWireSession::hasNodeOfClass(const std::string& prefix) {
  LoopLock lock(loop_);
  for (const auto& [id, node] : nodes_) {
    if (node.mediaClass.starts_with(prefix)) return true;
  }
  return false;
}

bool PipeWireSession::lost() {
  LoopLock lock(loop_);
  return lost_;
}

void PipeWireSession::onLost(std::function<void()> handler) {
  LoopLock lock(loop_);
  lostHandler_ = std::move(handler);
}

void PipeWireSession::markLost() {
  if (lost_) return;
  lost_ = true;
  pw_thread_loop_signal(loop_, false);
  if (lostHandler_) lostHandler_();
}

}  // namespace mervanto::linuxdesk
