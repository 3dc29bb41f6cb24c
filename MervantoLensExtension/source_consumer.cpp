// The identity rule of a source-stream consumer and its stored form.
#include "MervantoLensExtension/source_consumer.h"

#include "MervantoLensExtension/extension_sink_stream_source.h"

namespace mervanto {

SourceConsumer SourceConsumer::of(const CameraExtensionClient& client, CodeSigning& codeSigning) {
  int32_t pid = client.pid();
  std::optional<std::string> identity = client.signingID();
  if (!identity) identity = signingIdentifier(codeSigning, pid);
  return {identity.value_or("pid." + std::to_string(pid)), pid};
}

PlistValue SourceConsumer::plist() const {
  return PlistDictionary{{"id", identity}, {"pid", int64_t{pid}}};
}

}  // namespace mervanto
