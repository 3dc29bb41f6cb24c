// Reading the recording streams off a snapshot of the graph.
#include "platform/linux/audio_input_streams.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <set>

namespace mervanto::linuxdesk {

namespace {

constexpr char kInputStreamClass[] = "Stream/Input/Audio";
// "Audio/Source", "Audio/Source/Virtual": microphones and the virtual sources made
// from them (echo cancellers, filters). A sink is "Audio/Sink"; its monitor ports
// are its outputs, so a capture of what plays links from a sink, never from these.
constexpr char kSourceClassPrefix[] = "Audio/Source";
// A device node with both directions (some interfaces' pro-audio profiles): what
// comes out of it is its inputs, as a source's.
constexpr char kDuplexClass[] = "Audio/Duplex";

const std::string* property(const PipeWireProperties* props, const std::string& key) {
  if (props == nullptr) return nullptr;
  auto it = props->find(key);
  return it != props->end() && !it->second.empty() ? &it->second : nullptr;
}

std::optional<int32_t> processId(const PipeWireProperties* props,
                                 const char* key = "application.process.id") {
  const std::string* text = property(props, key);
  if (text == nullptr) return std::nullopt;
  int32_t pid = 0;
  const char* end = text->data() + text->size();
  auto [rest, error] = std::from_chars(text->data(), end, pid);
  if (error != std::errc() || rest != end || pid <= 0) return std::nullopt;
  return pid;
}

const PipeWireProperties* find(const std::map<uint32_t, PipeWireProperties>& objects,
                               const std::string* id) {
  if (id == nullptr) return nullptr;
  uint32_t value = 0;
  const char* end = id->data() + id->size();
  auto [rest, error] = std::from_chars(id->data(), end, value);
  if (error != std::errc() || rest != end) return nullptr;
  auto it = objects.find(value);
  return it != objects.end() ? &it->second : nullptr;
}

}  // namespace

std::string streamName(std::string_view text) {
  constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string name;
  int32_t at = 0;
  auto length = static_cast<int32_t>(std::min(text.size(), size_t{INT32_MAX}));
  while (at < length) {
    int32_t start = at;
    UChar32 c = 0;
    U8_NEXT(text.data(), at, length, c);
    // An ill-formed sequence (a stray byte, a sequence cut short) is one U+FFFD.
    std::string_view piece =
        c < 0 ? kReplacement
              : text.substr(static_cast<size_t>(start), static_cast<size_t>(at - start));
    if (name.size() + piece.size() > kStreamNameLimit) break;
    name.append(piece);
  }
  return name;
}

std::vector<AudioInputStream> audioInputStreams(const PipeWireGraph& graph) {
  std::set<uint32_t> fromSources;
  for (const PipeWireLink& link : graph.links) {
    auto output = graph.nodes.find(link.outputNode);
    if (output == graph.nodes.end()) continue;
    const std::string* mediaClass = property(&output->second, "media.class");
    if (mediaClass != nullptr &&
        (mediaClass->starts_with(kSourceClassPrefix) || *mediaClass == kDuplexClass)) {
      fromSources.insert(link.inputNode);
    }
  }
  std::vector<AudioInputStream> streams;
  for (const auto& [id, props] : graph.nodes) {
    const std::string* mediaClass = property(&props, "media.class");
    if (mediaClass == nullptr || *mediaClass != kInputStreamClass) continue;
    const PipeWireProperties* client = find(graph.clients, property(&props, "client.id"));
    AudioInputStream stream;
    stream.node = id;
    stream.fromMicrophone = fromSources.contains(id);
    stream.declaredPid = processId(&props);
    if (!stream.declaredPid) stream.declaredPid = processId(client);
    stream.connectedPid = processId(client, "pipewire.sec.pid");
    for (auto [source, key] :
         {std::pair{&props, "application.process.binary"},
          std::pair{client, "application.process.binary"}, std::pair{&props, "application.name"},
          std::pair{client, "application.name"}, std::pair{&props, "node.name"}}) {
      if (const std::string* value = property(source, key)) {
        stream.binary = streamName(*value);
        break;
      }
    }
    streams.push_back(std::move(stream));
  }
  return streams;
}

}  // namespace mervanto::linuxdesk
