// Tests of every loader of the desktop's files against hostile contents: a huge
// (sparse) file counts as malformed, as a file that does not parse does, and text
// nested deeper than the JSON limit is malformed without being parsed.
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/json_depth.h"
#include "platform/simdesk/audio_file.h"
#include "platform/simdesk/camera_faults.h"
#include "platform/simdesk/camera_file.h"
#include "platform/simdesk/desktop_file.h"
#include "platform/simdesk/device_registry.h"
#include "platform/simdesk/extension_state.h"
#include "platform/simdesk/launchctl_file.h"
#include "platform/simdesk/process_file.h"
#include "platform/simdesk/sim_audio.h"
#include "platform/simdesk/sim_code_signing.h"
#include "platform/simdesk/switch_file.h"
#include "test-support/test_directory.h"

namespace mervanto::simdesk {
namespace {

// A file that claims 2 TiB and uses no blocks.
void writeHugeSparseFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // A fatal assertion returns from the function it stands in, so here it ends this helper and not
  // the test that called it; it also requires the helper to return void.
  ASSERT_GE(fd, 0) << path;
  // Growing a file with ftruncate leaves a hole instead of writing data. The shift is done in
  // off_t because 2 << 40 would overflow an int.
  ASSERT_EQ(::ftruncate(fd, off_t{2} << 40), 0);
  ::close(fd);
}

// A depth of 3 gives "[[[]]]". The brackets balance, so the text is well-formed JSON and unusual
// only in its depth.
std::string deepArrays(size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

// A loader that tells malformed (nothing, with an error) from absent (defaults).
struct StrictLoader {
  const char* file;
  std::function<bool(const std::string& directory, std::string* error)> loads;
  // GoogleTest finds this by argument lookup and prints the file's name for a parameter instead of
  // its bytes.
  friend void PrintTo(const StrictLoader& loader, std::ostream* os) { *os << loader.file; }
};

// The loaders answer optionals of different types; reducing each to has_value() lets them share
// one parameter type.
template <typename Load>
StrictLoader strict(const char* file, Load load) {
  return {file, [load](const std::string& directory, std::string* error) {
            return load(directory, error).has_value();
          }};
}

class StrictLoaderTest : public ::testing::TestWithParam<StrictLoader> {
 protected:
  // Each parameter of each test gets a fresh fixture, so one loader's file is not there for the
  // next.
  TestDirectory dir_;
};

TEST_P(StrictLoaderTest, AHugeFileIsMalformedNotRead) {
  std::string error;
  // Loading from the empty directory first shows that the later failure is due to the huge file.
  ASSERT_TRUE(GetParam().loads(dir_.path(), &error)) << "a missing file takes the defaults";
  writeHugeSparseFile(dir_.file(GetParam().file));
  EXPECT_FALSE(GetParam().loads(dir_.path(), &error));
  // The message is checked because a parse error would also make the loader fail, and that would
  // mean the contents had been read.
  EXPECT_NE(error.find("larger than"), std::string::npos) << error;
}

TEST_P(StrictLoaderTest, TextNestedTooDeeplyIsMalformedNotParsed) {
  // 100000 levels make a text of 200000 characters.
  ASSERT_TRUE(writeFileAtomically(dir_.file(GetParam().file), deepArrays(100000)));
  std::string error;
  EXPECT_FALSE(GetParam().loads(dir_.path(), &error));
}

INSTANTIATE_TEST_SUITE_P(Files, StrictLoaderTest,
                         ::testing::Values(strict(kDesktopFile, loadDesktop),
                                           strict(kPermissionsFile, loadPermissions),
                                           strict(kProcessesFile, loadProcesses),
                                           strict(kAudioProcessesFile, loadAudioProcesses),
                                           strict(kCamerasFile, loadCameras),
                                           strict(kAudioFile, loadAudioSettings),
                                           strict(kSystemFile, loadSystemSettings),
                                           strict(kExtensionStateFile, loadExtensionState),
                                           strict(kLaunchctlFile, loadLaunchctlSettings),
                                           strict(kSigningFile, loadSigningRegistry)),
                         [](const auto& param) {
                           // GoogleTest wants names of letters, digits and underscores, so
                           // "system-extension.json" becomes "systemextensionjson".
                           std::string name;
                           for (char c : std::string(param.param.file))
                             if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                           return name;
                         });

// Loaders for which a malformed file reads as none: a huge or deep one must too.
TEST(LenientLoaderTest, HugeAndDeepFilesReadAsNone) {
  // Both rounds lay down all five files before loading, each in its own directory, so nothing of
  // the huge round is left for the deep one.
  for (bool huge : {true, false}) {
    TestDirectory dir;
    for (const char* file : {kSwitchesFile, kCameraFaultsFile, kDeviceRegistryFile, kAudioStateFile,
                             kLaunchctlCallsFile}) {
      if (huge) {
        writeHugeSparseFile(dir.file(file));
      } else {
        ASSERT_TRUE(writeFileAtomically(dir.file(file), deepArrays(100000)));
      }
    }
    EXPECT_TRUE(loadSwitches(dir.path()).empty());
    EXPECT_EQ(loadCameraFaults(dir.path()), CameraFaults{});
    EXPECT_TRUE(readPublishedDevices(dir.path()).empty());
    EXPECT_TRUE(loadAudioState(dir.path()).taps.empty());
    EXPECT_TRUE(loadLaunchctlCalls(dir.path()).empty());
  }
}

TEST(LenientLoaderTest, AHugeWavFilePlaysAsNoFile) {
  TestDirectory dir;
  writeHugeSparseFile(dir.file("huge.wav"));
  AudioSettings settings;
  settings.source.kind = SignalKind::file;
  settings.source.file = "huge.wav";
  AudioStreamBasicDescription format = deviceStreamFormat(dir.path(), settings, false);
  EXPECT_EQ(format.mChannelsPerFrame, 2u) << "the defaults, as for a file that is no WAV";
}

TEST(LenientLoaderTest, AWavFileIsReadBeyondTheSettingsLimit) {
  // 44-byte header plus 5 MiB of 16-bit stereo samples at 8 kHz.
  TestDirectory dir;
  const uint32_t dataBytes = 5u << 20;
  std::string wav = "RIFF";
  auto put32 = [&](uint32_t v) {
    // WAV numbers are little-endian: 8000 is 0x1f40 and goes out as 40 1f 00 00.
    for (int i = 0; i < 4; ++i)
      wav.push_back(static_cast<char>(v >> (8 * i)));
  };
  auto put16 = [&](uint16_t v) {
    for (int i = 0; i < 2; ++i)
      wav.push_back(static_cast<char>(v >> (8 * i)));
  };
  // The RIFF size leaves out its own 8 bytes of tag and length, so a 44-byte header counts as 36.
  put32(36 + dataBytes);
  wav += "WAVEfmt ";
  put32(16);
  put16(1);  // PCM
  put16(2);
  put32(8000);
  // Bytes per second: 8000 frames of 4 bytes, a frame being two channels of two bytes. The block
  // size below is that same 4.
  put32(8000 * 4);
  put16(4);
  put16(16);
  wav += "data";
  put32(dataBytes);
  wav.append(dataBytes, '\0');
  // Guards the test's premise: were the limit raised above this file's size, the checks below
  // would show nothing.
  ASSERT_GT(wav.size(), kSettingsFileLimit);
  ASSERT_TRUE(writeFileAtomically(dir.file("long.wav"), wav));
  AudioSettings settings;
  settings.source.kind = SignalKind::file;
  settings.source.file = "long.wav";
  AudioStreamBasicDescription format = deviceStreamFormat(dir.path(), settings, false);
  EXPECT_EQ(format.mSampleRate, 8000);
  EXPECT_EQ(format.mBitsPerChannel, 16u);
}

}  // namespace
}  // namespace mervanto::simdesk
