// The registry listener and the bound proxies behind PipeWireGraphWatch.
#include "platform/linux/pipewire_graph_watch.h"

#include <pipewire/pipewire.h>

#include <charconv>
#include <cstring>

namespace mervanto::linuxdesk {

namespace {

constexpr char kInputStreamClass[] = "Stream/Input/Audio";

PipeWireProperties toProperties(const spa_dict* dict) {
  PipeWireProperties props;
  if (dict == nullptr) return props;
  const spa_dict_item* item = nullptr;
  spa_dict_for_each(item, dict) {
    if (item->key != nullptr && item->value != nullptr) props[item->key] = item->value;
  }
  return props;
}

uint32_t idProperty(const spa_dict* dict, const char* key) {
  const char* text = dict != nullptr ? spa_dict_lookup(dict, key) : nullptr;
  uint32_t value = 0;
  if (text == nullptr) return 0;
  std::from_chars(text, text + std::strlen(text), value);
  return value;
}

}  // namespace

// A node or client we bound, whose info events replace its properties.
struct PipeWireGraphWatch::Bound {
  PipeWireGraphWatch* watch = nullptr;
  uint32_t id = 0;
  bool client = false;
  pw_proxy* proxy = nullptr;
  spa_hook listener{};
};

struct PipeWireGraphWatch::RegistryHook {
  spa_hook hook{};
};

// Each runs on the loop thread with the loop lock held.
struct PipeWireGraphWatch::Callbacks {
  static void nodeInfo(void* data, const pw_node_info* info) {
    auto* bound = static_cast<Bound*>(data);
    if ((info->change_mask & PW_NODE_CHANGE_MASK_PROPS) == 0) return;
    bound->watch->graph_.nodes[bound->id] = toProperties(info->props);
  }

  static void clientInfo(void* data, const pw_client_info* info) {
    auto* bound = static_cast<Bound*>(data);
    if ((info->change_mask & PW_CLIENT_CHANGE_MASK_PROPS) == 0) return;
    bound->watch->graph_.clients[bound->id] = toProperties(info->props);
  }

  static void global(void* data, uint32_t id, uint32_t, const char* type, uint32_t,
                     const spa_dict* props) {
    static const pw_node_events nodeEvents = [] {
      pw_node_events events{};
      events.version = PW_VERSION_NODE_EVENTS;
      events.info = nodeInfo;
      return events;
    }();
    static const pw_client_events clientEvents = [] {
      pw_client_events events{};
      events.version = PW_VERSION_CLIENT_EVENTS;
      events.info = clientInfo;
      return events;
    }();
    auto* watch = static_cast<PipeWireGraphWatch*>(data);
    if (type == nullptr) return;
    if (std::strcmp(type, PW_TYPE_INTERFACE_Link) == 0) {
      watch->links_[id] = PipeWireLink{idProperty(props, PW_KEY_LINK_OUTPUT_NODE),
                                       idProperty(props, PW_KEY_LINK_INPUT_NODE)};
      return;
    }
    bool node = std::strcmp(type, PW_TYPE_INTERFACE_Node) == 0;
    bool client = std::strcmp(type, PW_TYPE_INTERFACE_Client) == 0;
    if (node) watch->graph_.nodes[id] = toProperties(props);
    // The registry entry of a stream lacks the process properties: those come with
    // the info of the bound object. Clients are few; every one is bound.
    const char* mediaClass =
        props != nullptr ? spa_dict_lookup(props, PW_KEY_MEDIA_CLASS) : nullptr;
    bool stream = node && mediaClass != nullptr && std::strcmp(mediaClass, kInputStreamClass) == 0;
    if (!stream && !client) return;
    auto bound = std::make_unique<Bound>();
    bound->watch = watch;
    bound->id = id;
    bound->client = client;
    bound->proxy = static_cast<pw_proxy*>(pw_registry_bind(
        watch->registry_, id, type, client ? PW_VERSION_CLIENT : PW_VERSION_NODE, 0));
    if (bound->proxy == nullptr) return;
    if (client) {
      pw_client_add_listener(reinterpret_cast<pw_client*>(bound->proxy), &bound->listener,
                             &clientEvents, bound.get());
    } else {
      pw_node_add_listener(reinterpret_cast<pw_node*>(bound->proxy), &bound->listener, &nodeEvents,
                           bound.get());
    }
    watch->bound_[id] = std::move(bound);
  }

  static void globalRemove(void* data, uint32_t id) {
    auto* watch = static_cast<PipeWireGraphWatch*>(data);
    watch->graph_.nodes.erase(id);
    watch->graph_.clients.erase(id);
    watch->links_.erase(id);
    auto it = watch->bound_.find(id);
    if (it == watch->bound_.end()) return;
    unbind(*it->second);
    watch->bound_.erase(it);
  }

  static void unbind(Bound& bound) {
    spa_hook_remove(&bound.listener);
    pw_proxy_destroy(bound.proxy);
  }
};

PipeWireGraphWatch::PipeWireGraphWatch(PipeWireSession& session)
    : session_(session), registryHook_(std::make_unique<RegistryHook>()) {
  static const pw_registry_events registryEvents = [] {
    pw_registry_events events{};
    events.version = PW_VERSION_REGISTRY_EVENTS;
    events.global = Callbacks::global;
    events.global_remove = Callbacks::globalRemove;
    return events;
  }();
  LoopLock lock(session_.loop());
  registry_ = pw_core_get_registry(session_.core(), PW_VERSION_REGISTRY, 0);
  pw_registry_add_listener(registry_, &registryHook_->hook, &registryEvents, this);
}

PipeWireGraphWatch::~PipeWireGraphWatch() {
  LoopLock lock(session_.loop());
  for (auto& [id, bound] : bound_)
    Callbacks::unbind(*bound);
  bound_.clear();
  spa_hook_remove(&registryHook_->hook);
  pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry_));
}

std::optional<PipeWireGraph> PipeWireGraphWatch::current(double seconds) {
  if (!session_.roundTrip(seconds) || !session_.roundTrip(seconds)) return std::nullopt;
  LoopLock lock(session_.loop());
  PipeWireGraph graph = graph_;
  for (const auto& [id, link] : links_)
    graph.links.push_back(link);
  return graph;
}

}  // namespace mervanto::linuxdesk
