// Parsing, serialising and saving of the desktop's audio and system files.
#include "platform/simdesk/audio_file.h"

#include <charconv>

#include <nlohmann/json.hpp>

#include "platform/files.h"
#include "platform/simdesk/json_fields.h"

namespace mervanto::simdesk {

namespace {

using namespace json_fields;

// Turns the audio and system settings into JSON text and back, and keeps each in a file of a given
// directory. Loading hands a parse function to the file helper, and the parse function hands a
// build function to the JSON helper. The build functions read field by field, keep the struct's
// default where a field is absent, and throw FormatError for a value they refuse. Serialising uses
// the same keys, so a key changed on one side must change on the other.
const Json& object(const Json& value, const std::string& where) {
  requireObject(value, where);
  return value;
}

// Read in both directions: name to kind when parsing, kind to name when serialising. A kind
// without a row here would be written with no "signal" at all and read back as the default kind.
const std::pair<SignalKind, const char*> kSignalNames[] = {{SignalKind::tone, "tone"},
                                                           {SignalKind::silence, "silence"},
                                                           {SignalKind::noise, "noise"},
                                                           {SignalKind::file, "file"}};

AudioSource buildSource(const Json& in) {
  const std::string where = "source";
  object(in, where);
  AudioSource source;
  if (auto kind = string(in, "signal", where)) {
    bool known = false;
    for (const auto& [value, name] : kSignalNames) {
      if (*kind == name) source.kind = value, known = true;
    }
    // An absent signal keeps the default kind, but an unknown name is an error. The match is
    // exact, so "Tone" is refused.
    if (!known) throw FormatError("source.signal: tone, silence, noise or file");
  }
  if (auto v = number(in, "frequency", where)) source.frequency = *v;
  if (auto v = number(in, "amplitude", where)) source.amplitude = *v;
  if (auto v = string(in, "file", where)) source.file = *v;
  // Checked only after both fields are read, so it also covers a kind left at its default. The
  // reverse is allowed: a tone source may carry a file name, which is kept.
  if (source.kind == SignalKind::file && source.file.empty()) {
    throw FormatError("source.file: a file source names its WAV file");
  }
  // Assigned even when absent, so that "not given" stays distinct from a number and serialising
  // can leave the key out again.
  source.sampleRate = number(in, "sampleRate", where);
  if (auto v = integer(in, "channels", where, 1, 64)) source.channels = static_cast<uint32_t>(*v);
  if (auto v = integer(in, "bitsPerChannel", where, 8, 64)) {
    source.bitsPerChannel = static_cast<uint32_t>(*v);
  }
  source.isFloat = optionalBoolean(in, "float", where);
  return source;
}

AudioSettings buildAudio(const Json& root) {
  object(root, "audio");
  AudioSettings settings;
  if (const Json* source = member(root, "source")) settings.source = buildSource(*source);
  if (auto v = integer(root, "bufferFrames", "audio", 1, 1 << 20)) {
    settings.bufferFrames = static_cast<uint32_t>(*v);
  }
  if (const Json* format = member(root, "streamFormat")) {
    object(*format, "streamFormat");
    settings.streamFormat.sampleRate = number(*format, "sampleRate", "streamFormat");
    // Zero is within the bounds here, while the channels of the source start at 1.
    if (auto v = integer(*format, "channels", "streamFormat", 0, 64)) {
      settings.streamFormat.channels = static_cast<uint32_t>(*v);
    }
    settings.streamFormat.formatID = string(*format, "formatID", "streamFormat");
    // size() counts bytes, so a shorter code needs its padding written out: "lpcm" and "aac "
    // pass, "aac" does not.
    if (settings.streamFormat.formatID && settings.streamFormat.formatID->size() != 4) {
      throw FormatError("streamFormat.formatID: four characters");
    }
  }
  if (const Json* faults = member(root, "faults")) {
    object(*faults, "faults");
    for (const auto& [name, value] : faults->items()) {
      // A number with a decimal point counts as floating point in the JSON library, so 1.0 is
      // refused as well. The fault names are not checked; each is stored as it stands.
      if (!value.is_number_integer()) throw FormatError("faults." + name + ": must be an integer");
      settings.faults[name] = value.get<int32_t>();
    }
  }
  if (auto v = optionalBoolean(root, "ioProcIDMissing", "audio")) settings.ioProcIDMissing = *v;
  if (const Json* preflight = member(root, "preflight")) {
    object(*preflight, "preflight");
    for (const auto& [name, value] : preflight->items()) {
      // The flag and the results share one object, which reserves the name "available": every
      // other key is taken as a result and must hold an integer.
      if (name == "available") {
        if (!value.is_boolean()) throw FormatError("preflight.available: must be true or false");
        settings.preflight.available = value.get<bool>();
      } else if (value.is_number_integer()) {
        settings.preflight.results[name] = value.get<int32_t>();
      } else {
        throw FormatError("preflight." + name + ": must be an integer");
      }
    }
  }
  return settings;
}

SystemSettings buildSystem(const Json& root) {
  object(root, "system");
  SystemSettings settings;
  if (auto v = string(root, "version", "system")) {
    // Parsed only as a check; the text itself is stored, so "14.2" stays "14.2" and does not
    // become "14.2.0".
    if (!parseVersion(*v)) throw FormatError("system.version: major.minor[.patch]");
    settings.version = *v;
  }
  if (auto v = number(root, "clockRate", "system")) {
    // The negated comparison refuses zero and negative rates, and would refuse NaN too, for which
    // > is false.
    if (!(*v > 0)) throw FormatError("system.clockRate: must be positive");
    settings.clockRate = *v;
  }
  return settings;
}

}  // namespace

// Reads up to three numbers, moving `at` past each one and the dot behind it. "14.2" stops at the
// end of the input with count 2 and gives {14, 2, 0}, the missing patch staying zero; "14" stops
// with count 1 and gives nothing.
std::optional<std::array<int64_t, 3>> parseVersion(std::string_view input) {
  std::array<int64_t, 3> parts{0, 0, 0};
  size_t count = 0;
  const char* at = input.data();
  const char* end = input.data() + input.size();
  while (count < 3) {
    auto [next, ec] = std::from_chars(at, end, parts[count]);
    // from_chars accepts a leading minus, hence the separate test for negative parts. Empty parts,
    // leading spaces and numbers too large for int64_t come back as an error code.
    if (ec != std::errc() || parts[count] < 0) return std::nullopt;
    ++count;
    at = next;
    if (at == end) break;
    if (*at != '.') return std::nullopt;
    ++at;
  }
  if (at != end || count < 2) return std::nullopt;
  return parts;
}

std::optional<AudioSettings> parseAudioSettings(std::string_view input, std::string* error) {
  return parseWith<AudioSettings>(input, error, &buildAudio);
}

std::string serializeAudioSettings(const AudioSettings& settings) {
  Json root = Json::object();
  Json source = Json::object();
  for (const auto& [value, name] : kSignalNames) {
    if (value == settings.source.kind) source["signal"] = name;
  }
  source["frequency"] = settings.source.frequency;
  source["amplitude"] = settings.source.amplitude;
  if (!settings.source.file.empty()) source["file"] = settings.source.file;
  if (settings.source.sampleRate) source["sampleRate"] = *settings.source.sampleRate;
  if (settings.source.channels) source["channels"] = *settings.source.channels;
  if (settings.source.bitsPerChannel) source["bitsPerChannel"] = *settings.source.bitsPerChannel;
  if (settings.source.isFloat) source["float"] = *settings.source.isFloat;
  root["source"] = source;
  root["bufferFrames"] = settings.bufferFrames;
  Json format = Json::object();
  if (settings.streamFormat.sampleRate) format["sampleRate"] = *settings.streamFormat.sampleRate;
  // Tests whether a count is present, not whether it is nonzero, so a count of 0 is written too.
  if (settings.streamFormat.channels) format["channels"] = *settings.streamFormat.channels;
  if (settings.streamFormat.formatID) format["formatID"] = *settings.streamFormat.formatID;
  if (!format.empty()) root["streamFormat"] = format;
  if (!settings.faults.empty()) root["faults"] = settings.faults;
  if (settings.ioProcIDMissing) root["ioProcIDMissing"] = true;
  Json preflight = Json::object();
  preflight["available"] = settings.preflight.available;
  for (const auto& [name, value] : settings.preflight.results)
    preflight[name] = value;
  root["preflight"] = preflight;
  // dump() throws when a string is not valid UTF-8, so the file name and the names of faults and
  // results must be.
  return root.dump(2) + "\n";
}

std::optional<SystemSettings> parseSystemSettings(std::string_view input, std::string* error) {
  return parseWith<SystemSettings>(input, error, &buildSystem);
}

// Checks nothing: a version that parseVersion() refuses, or a clock rate that is not positive,
// would be written here and then refused by buildSystem() when read.
std::string serializeSystemSettings(const SystemSettings& settings) {
  Json root = Json::object();
  root["version"] = settings.version;
  root["clockRate"] = settings.clockRate;
  return root.dump(2) + "\n";
}

std::optional<AudioSettings> loadAudioSettings(const std::string& directory, std::string* error) {
  return loadFileWith<AudioSettings>(joinPath(directory, kAudioFile), kSettingsFileLimit, error,
                                     &parseAudioSettings);
}

bool saveAudioSettings(const std::string& directory, const AudioSettings& settings) {
  // The whole text is built before the write begins, so an exception while serialising leaves the
  // existing file as it was.
  return writeFileAtomically(joinPath(directory, kAudioFile), serializeAudioSettings(settings));
}

std::optional<SystemSettings> loadSystemSettings(const std::string& directory, std::string* error) {
  return loadFileWith<SystemSettings>(joinPath(directory, kSystemFile), kSettingsFileLimit, error,
                                      &parseSystemSettings);
}

bool saveSystemSettings(const std::string& directory, const SystemSettings& settings) {
  return writeFileAtomically(joinPath(directory, kSystemFile), serializeSystemSettings(settings));
}

}  // namespace mervanto::simdesk
