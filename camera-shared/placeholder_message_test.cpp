// Tests of placeholder kinds, default texts and the overrides in the shared defaults.
#include "camera-shared/placeholder_message.h"

#include <gtest/gtest.h>

#include "test-support/fake_shared_defaults.h"

namespace mervanto {
namespace {

using Kind = PlaceholderMessage;

// Tests the mapping between kinds and names, the default texts, and the order in which text()
// picks its source. This helper supplies one stable-channel value, whose keys are used both to
// fill the fake defaults and to read them back. Table rows describe what is stored, and a final
// test passes no defaults at all.
const CameraExtensionShared& stable() {
  static const CameraExtensionShared shared(std::nullopt);
  return shared;
}

// Repeats the production text on purpose, so that an edit there has to be confirmed here.
constexpr char kPick[] = "\nOr pick another camera to join without transcription";

TEST(PlaceholderMessageTest, RawValuesInDeclarationOrder) {
  std::vector<std::string_view> names;
  for (Kind kind : allPlaceholderMessages) {
    names.push_back(rawValue(kind));
    // Goes from kind to name and back, which would fail if two kinds shared a name.
    EXPECT_EQ(placeholderMessage(rawValue(kind)), kind);
  }
  EXPECT_EQ(names, (std::vector<std::string_view>{"starting", "openApp", "allowCameraAccess",
                                                  "cameraInUse", "cameraUnavailable"}));
  // Near misses: different case, a trailing space and the empty string must not match, since the
  // lookup compares whole names exactly.
  for (const char* other : {"OpenApp", "openapp", "", "openApp ", "unknown"}) {
    EXPECT_FALSE(placeholderMessage(other)) << other;
  }
}

// Holds both expectations for a kind; they are equal for the three kinds that do not mention the
// app.
struct FallbackCase {
  Kind kind;
  std::string withoutAppName;
  std::string withAcme;
};

TEST(PlaceholderMessageTest, FallbackTexts) {
  const FallbackCase cases[] = {
      {Kind::starting, "Starting camera\u2026", "Starting camera\u2026"},
      {Kind::openApp, std::string("Open the desktop app to use this camera") + kPick,
       std::string("Open Acme to use this camera") + kPick},
      {Kind::allowCameraAccess, "Allow camera access for the desktop app",
       "Allow camera access for Acme"},
      {Kind::cameraInUse, "Camera in use by another app", "Camera in use by another app"},
      {Kind::cameraUnavailable, "Camera unavailable", "Camera unavailable"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fallbackText(c.kind, std::nullopt), c.withoutAppName) << rawValue(c.kind);
    EXPECT_EQ(fallbackText(c.kind, "Acme"), c.withAcme) << rawValue(c.kind);
  }
  // The ellipsis is one character, U+2026.
  EXPECT_EQ(fallbackText(Kind::starting, std::nullopt).substr(15), "\xE2\x80\xA6");
}

// An absent optional means that nothing is stored under that key, which differs from storing a
// value of the wrong type.
struct TextCase {
  const char* name;
  std::optional<PlistValue> overrides;   // under the placeholder messages key
  std::optional<PlistValue> cameraName;  // under the camera name key
  Kind kind;
  std::string expected;
};

class TextFromDefaultsTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextFromDefaultsTest, ChoosesTheTextToShow) {
  const TextCase& c = GetParam();
  FakeSharedDefaults defaults;
  // Values are stored only when the row has them, under keys from the same stable() object that is
  // passed to text(); keys of another namespace would never be found.
  if (c.overrides) defaults.values.emplace(stable().placeholderMessagesDefaultsKey(), *c.overrides);
  if (c.cameraName) defaults.values.emplace(stable().cameraNameDefaultsKey(), *c.cameraName);
  EXPECT_EQ(text(c.kind, &defaults, stable()), c.expected);
}

// Used by two rows: for openApp it wins over a stored camera name, and for starting it has no
// entry, so the default text remains.
const PlistValue kOpenAppOverride(PlistDictionary{{"openApp", "Launch it!"}});

// The first rows settle when an override counts: it must sit in a dictionary, under the right
// kind, as a non-empty string. The others cover the app name: "Mervanto Watermark" becomes
// "Mervanto", "Acme watermark" stays whole because the ending is case-sensitive, and " Watermark"
// leaves an empty name, which still selects the wording with a name.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextFromDefaultsTest,
    ::testing::Values(
        TextCase{"NothingStored", std::nullopt, std::nullopt, Kind::openApp,
                 std::string("Open the desktop app to use this camera") + kPick},
        TextCase{"OverrideUsedUnchanged", kOpenAppOverride, PlistValue("Acme Watermark"),
                 Kind::openApp, "Launch it!"},
        TextCase{"OverrideOfAnotherKindLeavesTheDefault", kOpenAppOverride, std::nullopt,
                 Kind::starting, "Starting camera\u2026"},
        TextCase{"EmptyOverrideIgnored", PlistValue(PlistDictionary{{"allowCameraAccess", ""}}),
                 std::nullopt, Kind::allowCameraAccess, "Allow camera access for the desktop app"},
        TextCase{
            "NumberOverrideIgnored", PlistValue(PlistDictionary{{"allowCameraAccess", int64_t{3}}}),
            PlistValue("Acme Watermark"), Kind::allowCameraAccess, "Allow camera access for Acme"},
        TextCase{"OverridesNotADictionary", PlistValue("Launch it!"), std::nullopt,
                 Kind::cameraInUse, "Camera in use by another app"},
        TextCase{"AppNameFromTheCameraName", std::nullopt, PlistValue("Mervanto Watermark"),
                 Kind::openApp, std::string("Open Mervanto to use this camera") + kPick},
        TextCase{"CameraNameWithoutTheEndingIsTheAppName", std::nullopt, PlistValue("Acme Cam"),
                 Kind::allowCameraAccess, "Allow camera access for Acme Cam"},
        TextCase{"EndingIsCaseSensitive", std::nullopt, PlistValue("Acme watermark"),
                 Kind::allowCameraAccess, "Allow camera access for Acme watermark"},
        TextCase{"OnlyTheEnding", std::nullopt, PlistValue(" Watermark"), Kind::allowCameraAccess,
                 "Allow camera access for "},
        TextCase{"CameraNameNotAString", std::nullopt, PlistValue(int64_t{1}),
                 Kind::allowCameraAccess, "Allow camera access for the desktop app"}),
    [](const auto& param) { return std::string(param.param.name); });

// A null pointer is a valid argument and must give the same text as having no app name, for every
// kind.
TEST(PlaceholderMessageTest, NoDefaultsGivesTheTextsWithoutAnAppName) {
  for (Kind kind : allPlaceholderMessages) {
    EXPECT_EQ(text(kind, nullptr, stable()), fallbackText(kind, std::nullopt)) << rawValue(kind);
  }
}

}  // namespace
}  // namespace mervanto
