// The system's private permission preflight, resolved at run time: it may be absent.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace mervanto {

inline constexpr char kTCCServiceAudioCapture[] = "kTCCServiceAudioCapture";
inline constexpr char kTCCServiceMicrophone[] = "kTCCServiceMicrophone";

// Called with a service name and an options dictionary (always none here). 0 means
// granted, 1 denied, any other value that the user has not decided yet.
using PermissionPreflight = std::function<int32_t(const std::string& service, const void* options)>;

// Absent when the preflight cannot be loaded.
using OptionalPermissionPreflight = std::optional<PermissionPreflight>;

}  // namespace mervanto
