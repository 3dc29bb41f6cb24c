// Tests of the audio and system files and of WAV reading.
#include "platform/simdesk/audio_file.h"

#include <gtest/gtest.h>

#include "platform/simdesk/wav_file.h"
#include "test-support/test_directory.h"

namespace mervanto::simdesk {
namespace {

// Sends audio settings through the serializer and the parser, loads both settings files from a
// directory that lacks them, and feeds the settings, version and WAV parsers input they must
// refuse. Each test builds its own input, so none depends on another's order. Where later checks
// dereference a parsed result, an ASSERT ends the test first if there is none.
TEST(AudioFile, RoundTripsEverySetting) {
  AudioSettings settings;
  settings.source.kind = SignalKind::file;
  settings.source.file = "a.wav";
  settings.source.sampleRate = 44100;
  settings.source.channels = 2;
  settings.source.bitsPerChannel = 16;
  settings.source.isFloat = true;
  settings.bufferFrames = 333;
  // Zero has to come back as a present value: an optional holding 0 differs from an absent one, so
  // dropping it as falsy would fail the comparison.
  settings.streamFormat.sampleRate = 0;
  settings.streamFormat.channels = 3;
  // The trailing space is the fourth character; trimmed, the code would have three.
  settings.streamFormat.formatID = "aac ";
  settings.faults["AudioDeviceStart"] = -50;
  settings.ioProcIDMissing = true;
  settings.preflight.available = false;
  settings.preflight.results["kTCCServiceMicrophone"] = 2;
  std::string error;
  auto parsed = parseAudioSettings(serializeAudioSettings(settings), &error);
  ASSERT_TRUE(parsed) << error;
  EXPECT_EQ(*parsed, settings);
}

TEST(AudioFile, MissingFilesAreTheDefaults) {
  TestDirectory desk;
  auto audio = loadAudioSettings(desk.path(), nullptr);
  ASSERT_TRUE(audio);
  EXPECT_EQ(*audio, AudioSettings{});
  EXPECT_TRUE(audio->preflight.available);
  auto system = loadSystemSettings(desk.path(), nullptr);
  ASSERT_TRUE(system);
  EXPECT_EQ(system->version, "15.1");
  EXPECT_EQ(system->clockRate, 1.0);
}

TEST(AudioFile, RejectsMalformedFiles) {
  // Each text breaks one rule, for example a file signal without a file name, or a format code of
  // five characters.
  const char* audio[] = {
      "[]",
      "{\"source\": {\"signal\": \"chirp\"}}",
      "{\"source\": {\"signal\": \"file\"}}",
      "{\"source\": {\"channels\": 0}}",
      "{\"bufferFrames\": 0}",
      "{\"faults\": {\"AudioDeviceStart\": \"x\"}}",
      "{\"preflight\": {\"available\": 1}}",
      "{\"streamFormat\": {\"formatID\": \"lpcmx\"}}",
      "not json",
  };
  for (const char* text : audio) {
    std::string error;
    EXPECT_FALSE(parseAudioSettings(text, &error)) << text;
    EXPECT_FALSE(error.empty()) << text;
  }
  // These calls pass no error string, so refusing must also work with a null pointer.
  for (const char* text : {"{\"version\": \"15\"}", "{\"version\": \"a.b\"}", "{\"clockRate\": 0}",
                           "{\"version\": \"15.1.\"}"}) {
    EXPECT_FALSE(parseSystemSettings(text, nullptr)) << text;
  }
}

TEST(ParseVersion, TwoOrThreeNumbers) {
  EXPECT_EQ(parseVersion("15.1"), (std::array<int64_t, 3>{15, 1, 0}));
  EXPECT_EQ(parseVersion("14.2.1"), (std::array<int64_t, 3>{14, 2, 1}));
  // "15.-1" must fail on its sign, although a signed 64-bit field could hold -1.
  for (const char* bad : {"", "15", "15.", ".1", "15.1.2.3", "15.-1", "x.1"}) {
    EXPECT_FALSE(parseVersion(bad)) << bad;
  }
}

TEST(WavFile, ReadsWhatItWritesAndRejectsOtherFiles) {
  // Six values at two channels make three frames, with both ends of the 16-bit range among them.
  std::vector<int16_t> samples = {0, 16384, -32768, 32767, -1, 1};
  std::string bytes = encodeWav16(samples, 22050, 2);
  std::string error;
  auto wav = parseWav(bytes, &error);
  ASSERT_TRUE(wav) << error;
  EXPECT_EQ(wav->sampleRate, 22050);
  EXPECT_EQ(wav->channels, 2u);
  EXPECT_EQ(wav->bitsPerChannel, 16u);
  EXPECT_FALSE(wav->isFloat);
  ASSERT_EQ(wav->samples.size(), samples.size());
  // Dividing by a power of two is exact in binary floating point, so plain equality holds: 16384
  // gives 0.5 and -32768 gives -1.0.
  for (size_t k = 0; k < samples.size(); ++k)
    EXPECT_EQ(wav->samples[k], samples[k] / 32768.0);

  std::string floatWav = bytes;
  floatWav[20] = 3;  // IEEE float with 16 bits is not a format
  EXPECT_FALSE(parseWav(floatWav, nullptr));
  EXPECT_FALSE(parseWav("RIFF", nullptr));
  // 36 bytes are the 12-byte RIFF header plus the format chunk's 8-byte header and 16-byte body.
  EXPECT_FALSE(parseWav(bytes.substr(0, 36), nullptr));  // no data chunk
}

}  // namespace
}  // namespace mervanto::simdesk
