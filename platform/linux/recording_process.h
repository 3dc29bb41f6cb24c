// Which process records a PipeWire stream, as far as the kernel vouches for it.
// A client declares its pid (application.process.id) in properties it writes
// itself; the server reads the pid of the process that connected off the socket
// (pipewire.sec.pid, SO_PEERCRED), and a client cannot change that one.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mervanto::linuxdesk {

// The programs of the session's servers that connect to PipeWire on behalf of other
// processes, each of which declares its own pid through them: the PulseAudio layer
// (pipewire-pulse, which Debian installs as a link to pipewire, so that its
// executable is pipewire's) and the camera and screen portal.
inline constexpr std::array<std::string_view, 4> kRelayPrograms = {
    "/usr/bin/pipewire",
    "/usr/bin/pipewire-pulse",
    "/usr/libexec/xdg-desktop-portal",
    "/usr/lib/xdg-desktop-portal",
};

// How far below the process that connected a declared process may lie.
inline constexpr int kMaxGenerations = 32;

// The pid of the process that records a stream whose client connected as
// `connectedPid` (pipewire.sec.pid) and which declares `declaredPid`
// (application.process.id), in the pid namespace of `procRoot`:
// - nothing when no process connected for it (a node the server made, or one whose
//   client has gone);
// - when the process that connected runs one of kRelayPrograms (its exe) as `uid`
//   (its effective uid): the declared process when it runs as `uid` too; else
//   nothing;
// - else the declared process when it is the one that connected or descends from it
//   (at most kMaxGenerations parents up); else the process that connected.
// A pid declared inside a pid namespace (a sandbox) is first placed through the
// process that connected (pidOutsideNamespace).
std::optional<int32_t> recordingProcess(std::optional<int32_t> declaredPid,
                                        std::optional<int32_t> connectedPid,
                                        const std::string& procRoot, uint32_t uid);

}  // namespace mervanto::linuxdesk
