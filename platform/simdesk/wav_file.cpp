// RIFF WAVE parsing and 16-bit writing.
#include "platform/simdesk/wav_file.h"

#include <cstring>

namespace mervanto::simdesk {

namespace {

// Converts WAV bytes to samples held as doubles, and 16-bit samples back to WAV bytes. parseWav
// walks the chunks in file order; the format chunk has to come before the data chunk, because its
// sample width, channel count and block size decide how sampleAt reads the data. encodeWav16 emits
// a fixed 44-byte header and then the samples. Numbers are put together and taken apart byte by
// byte, lowest byte first, so neither the host's byte order nor alignment matters.
uint32_t le32(const unsigned char* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
uint16_t le16(const unsigned char* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

void put32(std::string* out, uint32_t v) {
  for (int k = 0; k < 4; ++k)
    out->push_back(static_cast<char>((v >> (8 * k)) & 0xff));
}
void put16(std::string* out, uint16_t v) {
  out->push_back(static_cast<char>(v & 0xff));
  out->push_back(static_cast<char>(v >> 8));
}

bool fail(std::string* error, const char* what) {
  if (error) *error = what;
  return false;
}

// Decodes one sample. The width must be one that parseWav accepts, and the caller must have bits /
// 8 readable bytes at p, as nothing is checked here.
double sampleAt(const unsigned char* p, uint32_t bits, bool isFloat) {
  if (isFloat) {
    if (bits == 32) {
      uint32_t raw = le32(p);
      float v;
      std::memcpy(&v, &raw, 4);
      return v;
    }
    uint64_t raw = uint64_t{le32(p)} | uint64_t{le32(p + 4)} << 32;
    double v;
    std::memcpy(&v, &raw, 8);
    return v;
  }
  switch (bits) {
    case 8:
      // 8-bit samples are unsigned with silence at 128, unlike the wider ones: 0 gives -1.0 and
      // 128 gives 0.
      return (static_cast<int>(p[0]) - 128) / 128.0;
    case 16:
      return static_cast<int16_t>(le16(p)) / 32768.0;
    case 24: {
      // The bytes are placed at the top of the word so that shifting back down by 8 extends the
      // sign: FF FF FF becomes 0xFFFFFF00 and then -1.
      int32_t v =
          static_cast<int32_t>(uint32_t{p[0]} << 8 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 24) >>
          8;
      return v / 8388608.0;
    }
    default:
      return static_cast<int32_t>(le32(p)) / 2147483648.0;
  }
}

}  // namespace

std::optional<WavAudio> parseWav(std::string_view bytes, std::string* error) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  // The length test must come first, as the comparisons read up to byte 12. The size stored in the
  // RIFF header is not used; the real length bounds the walk.
  if (bytes.size() < 12 || std::memcmp(data, "RIFF", 4) != 0 ||
      std::memcmp(data + 8, "WAVE", 4) != 0) {
    fail(error, "not a RIFF WAVE file");
    return std::nullopt;
  }
  WavAudio audio;
  bool haveFormat = false;
  uint16_t blockAlign = 0;
  size_t at = 12;
  while (at + 8 <= bytes.size()) {
    const unsigned char* chunk = data + at;
    size_t size = le32(chunk + 4);
    size_t body = at + 8;
    if (size > bytes.size() - body) size = bytes.size() - body;  // tolerate a short last chunk
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      if (size < 16) {
        fail(error, "format chunk too short");
        return std::nullopt;
      }
      const unsigned char* f = data + body;
      uint16_t tag = le16(f);
      // The sub-format's two bytes at offset 24 need a chunk of 26; in a shorter one the tag stays
      // 0xFFFE and is refused below.
      if (tag == 0xFFFE && size >= 26) tag = le16(f + 24);  // extensible: the sub-format
      audio.channels = le16(f + 2);
      audio.sampleRate = le32(f + 4);
      blockAlign = le16(f + 12);
      audio.bitsPerChannel = le16(f + 14);
      audio.isFloat = tag == 3;
      bool supported = (tag == 1 && (audio.bitsPerChannel == 8 || audio.bitsPerChannel == 16 ||
                                     audio.bitsPerChannel == 24 || audio.bitsPerChannel == 32)) ||
                       (tag == 3 && (audio.bitsPerChannel == 32 || audio.bitsPerChannel == 64));
      // A block must hold one sample per channel without padding, so 16-bit stereo needs 4. This
      // also rules out a zero blockAlign, by which the data branch divides.
      if (!supported || audio.channels == 0 || audio.sampleRate <= 0 ||
          blockAlign != audio.channels * (audio.bitsPerChannel / 8)) {
        fail(error, "unsupported sample format");
        return std::nullopt;
      }
      haveFormat = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      if (!haveFormat) {
        fail(error, "data before the format chunk");
        return std::nullopt;
      }
      size_t bytesPerSample = audio.bitsPerChannel / 8;
      // Dividing first drops an incomplete last frame: 10 bytes of 16-bit stereo make 10 / 4 = 2
      // frames, or 4 samples.
      size_t count = size / blockAlign * audio.channels;
      audio.samples.reserve(count);
      for (size_t k = 0; k < count; ++k) {
        audio.samples.push_back(
            sampleAt(data + body + k * bytesPerSample, audio.bitsPerChannel, audio.isFloat));
      }
      return audio;
    }
    // Chunks start at even offsets, so one of 5 bytes is followed by a pad byte that its size does
    // not count.
    at = body + size + (size & 1);
  }
  fail(error, haveFormat ? "no data chunk" : "no format chunk");
  return std::nullopt;
}

std::string encodeWav16(const std::vector<int16_t>& samples, uint32_t sampleRate,
                        uint32_t channels) {
  std::string out = "RIFF";
  uint32_t dataSize = static_cast<uint32_t>(samples.size() * 2);
  // This size counts what follows its own field: 36 more header bytes and the data, so two samples
  // give 40.
  put32(&out, 36 + dataSize);
  out += "WAVEfmt ";
  put32(&out, 16);
  put16(&out, 1);
  put16(&out, static_cast<uint16_t>(channels));
  put32(&out, sampleRate);
  put32(&out, sampleRate * channels * 2);
  put16(&out, static_cast<uint16_t>(channels * 2));
  put16(&out, 16);
  out += "data";
  put32(&out, dataSize);
  for (int16_t s : samples)
    put16(&out, static_cast<uint16_t>(s));
  return out;
}

}  // namespace mervanto::simdesk
