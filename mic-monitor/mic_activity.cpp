// The recording processes as Core Audio reports them.
#include "mic-monitor/mic_activity.h"

#include <algorithm>
#include <tuple>

#include <nlohmann/json.hpp>

#include "process-lookup/owning_application.h"

namespace mervanto {

AudioObjectPropertyAddress propertyAddress(uint32_t selector) {
  return AudioObjectPropertyAddress{selector, kAudioObjectPropertyScopeGlobal,
                                    kAudioObjectPropertyElementMain};
}

std::optional<std::vector<AudioObjectID>> listAudioProcessObjects(AudioObjects& audio) {
  auto address = propertyAddress(kAudioHardwarePropertyProcessObjectList);
  uint32_t size = 0;
  if (audio.getPropertyDataSize(kAudioObjectSystemObject, address, &size) !=
      kAudioHardwareNoError) {
    return std::nullopt;
  }
  if (size == 0) return std::vector<AudioObjectID>{};
  std::vector<AudioObjectID> ids(size / sizeof(AudioObjectID), 0);
  if (audio.getObjectListData(kAudioObjectSystemObject, address, &ids) != kAudioHardwareNoError) {
    return std::nullopt;
  }
  return ids;
}

std::optional<uint32_t> readUInt32(AudioObjects& audio, AudioObjectID object, uint32_t selector) {
  uint32_t value = 0;
  if (audio.getUInt32Data(object, propertyAddress(selector), &value) != kAudioHardwareNoError) {
    return std::nullopt;
  }
  return value;
}

std::optional<int32_t> readInt32(AudioObjects& audio, AudioObjectID object, uint32_t selector) {
  auto value = readUInt32(audio, object, selector);
  if (!value) return std::nullopt;
  return static_cast<int32_t>(*value);
}

std::optional<std::string> readString(AudioObjects& audio, AudioObjectID object,
                                      uint32_t selector) {
  std::string value;
  if (audio.getStringData(object, propertyAddress(selector), &value) != kAudioHardwareNoError ||
      value.empty()) {
    return std::nullopt;
  }
  return value;
}

std::optional<std::vector<MicProcess>> activeInputProcesses(const MicServices& services) {
  auto objects = listAudioProcessObjects(services.audio);
  if (!objects) return std::nullopt;
  std::vector<MicProcess> active;
  for (AudioObjectID object : *objects) {
    auto running = readUInt32(services.audio, object, kAudioProcessPropertyIsRunningInput);
    if (!running) return std::nullopt;
    if (*running != 1) continue;
    auto bundleId = readString(services.audio, object, kAudioProcessPropertyBundleID);
    if (!bundleId) return std::nullopt;
    MicProcess process{*bundleId, -1};
    if (auto pid = readInt32(services.audio, object, kAudioProcessPropertyPID)) {
      process.pid = *pid;
      if (*pid > 0) {
        if (auto owner = owningAppBundleIdentifier(*pid, services.workspace, services.processes)) {
          process.bundleId = *owner;
        }
      }
    }
    active.push_back(std::move(process));
  }
  std::sort(active.begin(), active.end(), [](const MicProcess& a, const MicProcess& b) {
    return std::tie(a.bundleId, a.pid) < std::tie(b.bundleId, b.pid);
  });
  return active;
}

std::optional<std::string> encodeActivity(const std::vector<MicProcess>& processes) {
  nlohmann::ordered_json active = nlohmann::ordered_json::array();
  for (const MicProcess& process : processes) {
    active.push_back({{"bundleId", process.bundleId}, {"pid", process.pid}});
  }
  nlohmann::ordered_json root = {{"active", std::move(active)}};
  try {
    return root.dump();
  } catch (const nlohmann::json::exception&) {
    // A bundle identifier that is not valid UTF-8.
    return std::nullopt;
  }
}

}  // namespace mervanto
