// The desktop's audio and system files: what the system output plays and in which
// format, faults of Core Audio calls, the permission preflight, the operating-system
// version and the pace of the desktop's clock.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace mervanto::simdesk {

inline constexpr char kAudioFile[] = "audio.json";
inline constexpr char kSystemFile[] = "system.json";

// Permission names in the permissions file that answer the preflight (and, for
// system audio, the tap's description test) when the audio file gives no result.
inline constexpr char kSystemAudioRecordingPermission[] = "systemAudioRecording";
inline constexpr char kMicrophonePermission[] = "microphone";

enum class SignalKind { tone, silence, noise, file };

// What the system output plays. Format members left absent come from the WAV file
// of a file source, else from the defaults (48 kHz, 2 channels, 32-bit float).
struct AudioSource {
  SignalKind kind = SignalKind::tone;
  double frequency = 1000.0;
  // Peak amplitude of a tone or noise, full scale 1.0.
  double amplitude = 0.5;
  // A WAV file, relative to the desktop directory (or absolute).
  std::string file;
  std::optional<double> sampleRate;
  std::optional<uint32_t> channels;
  std::optional<uint32_t> bitsPerChannel;
  // The float flag of the stream format; 16-bit samples stay integers either way.
  std::optional<bool> isFloat;
  bool operator==(const AudioSource&) const = default;
};

// Members that replace what the aggregate device reports as its input format.
struct StreamFormatOverride {
  std::optional<double> sampleRate;
  std::optional<uint32_t> channels;
  // Four characters, e.g. "lpcm".
  std::optional<std::string> formatID;
  bool operator==(const StreamFormatOverride&) const = default;
};

struct PreflightSettings {
  // Whether the preflight can be loaded at all.
  bool available = true;
  // Service name to result; a service not listed answers from the permissions file.
  std::map<std::string, int32_t> results;
  bool operator==(const PreflightSettings&) const = default;
};

struct AudioSettings {
  AudioSource source;
  // Sample frames per IO buffer.
  uint32_t bufferFrames = 512;
  StreamFormatOverride streamFormat;
  // Core Audio call name to the status it answers instead of doing its work.
  std::map<std::string, int32_t> faults;
  // The IO procedure is registered with success but no id comes back.
  bool ioProcIDMissing = false;
  PreflightSettings preflight;
  bool operator==(const AudioSettings&) const = default;
};

struct SystemSettings {
  // "major.minor" or "major.minor.patch".
  std::string version = "15.1";
  // Seconds of the desktop's clock per real second.
  double clockRate = 1.0;
  bool operator==(const SystemSettings&) const = default;
};

// Parsing answers nothing on malformed input and then describes the fault in *error.
std::optional<AudioSettings> parseAudioSettings(std::string_view text, std::string* error);
std::string serializeAudioSettings(const AudioSettings& settings);
std::optional<SystemSettings> parseSystemSettings(std::string_view text, std::string* error);
std::string serializeSystemSettings(const SystemSettings& settings);

// A missing file reads as the defaults.
std::optional<AudioSettings> loadAudioSettings(const std::string& directory, std::string* error);
bool saveAudioSettings(const std::string& directory, const AudioSettings& settings);
std::optional<SystemSettings> loadSystemSettings(const std::string& directory, std::string* error);
bool saveSystemSettings(const std::string& directory, const SystemSettings& settings);

// "15.1" or "14.2.1" as three numbers; nothing when malformed.
std::optional<std::array<int64_t, 3>> parseVersion(std::string_view text);

}  // namespace mervanto::simdesk
