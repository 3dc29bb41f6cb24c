// Tests for the Zoom reader: tile labels in several languages, the user's tile, the
// account, the speaker by label, stage or repeat, and the unreadable flag.
#include "Parleyscope/zoom_reader.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "test-support/node_fixture.h"

namespace mervanto {
namespace {

// A tab group with `label` as its description and, when given, its size.
std::string tab(const std::string& label, std::optional<std::pair<int, int>> size = std::nullopt) {
  std::string json = R"({"role":"AXTabGroup","description":")" + label + "\"";
  if (size) {
    json += R"(,"size":[)" + std::to_string(size->first) + "," + std::to_string(size->second) + "]";
  }
  return json + "}";
}

// A window whose children are `children`.
AXNode window(const std::vector<std::string>& children) {
  std::string json = R"({"role":"AXWindow","children":[)";
  for (size_t i = 0; i < children.size(); ++i)
    json += (i ? "," : "") + children[i];
  return nodeFromJson(json + "]}");
}

// A window root holding the element that names the signed-in account.
AXNode accountWindow(const std::string& label) {
  return nodeFromJson(R"({"role":"AXWindow","children":[{"role":"AXButton","title":")" + label +
                      R"("}]})");
}

void learn(ZoomReader& reader, const std::vector<AXNode>& roots) {
  std::vector<const AXNode*> pointers;
  for (const AXNode& root : roots)
    pointers.push_back(&root);
  reader.learnAccountName(pointers);
}

// A reader signed in as someone who appears in no tile, so that names are reported.
void signIn(ZoomReader& reader, const std::string& name = "Owner") {
  learn(reader, {accountWindow("Zoom, " + name + ", Pro, Online")});
}

TEST(ZoomReaderTest, ReadsOnlyZoomAndSizesOnlyTabGroups) {
  ZoomReader reader;
  EXPECT_EQ(ZoomReader::bundleIdentifiers(), std::set<std::string>{"us.zoom.xos"});
  EXPECT_TRUE(reader.sized(nodeFromJson(R"({"role":"AXTabGroup"})")));
  EXPECT_FALSE(reader.sized(nodeFromJson(R"({"role":"AXGroup","description":"AXTabGroup"})")));
}

struct LabelCase {
  const char* what;
  std::string label;
  std::vector<std::string> remotes;
  bool self;
  bool speaking;
};

void PrintTo(const LabelCase& c, std::ostream* os) {
  *os << c.what;
}

class ZoomLabelTest : public testing::TestWithParam<LabelCase> {};

// One tile per case, read by a signed-in reader: the name lands in remotes unless the
// tile is the user's, and its speaking state in speakers or selfSpeaking.
TEST_P(ZoomLabelTest, ReadsNameSelfAndSpeaking) {
  const LabelCase& c = GetParam();
  ZoomReader reader;
  signIn(reader);
  std::optional<MeetingReading> reading = reader.read(window({tab(c.label)}));
  ASSERT_TRUE(reading) << c.what;
  std::vector<std::string> speakers;
  if (c.speaking && !c.self) speakers = c.remotes;
  EXPECT_EQ(*reading, (MeetingReading{.app = "zoom",
                                      .speakers = speakers,
                                      .participants = 1,
                                      .remotes = c.remotes,
                                      .selfSeen = c.self,
                                      .selfSpeaking = c.speaking && c.self}))
      << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Languages, ZoomLabelTest,
    testing::Values(
        LabelCase{"roles and self marker removed, active",
                  "Alice (Host, me), Computer audio muted, Active speaker",
                  {},
                  true,
                  true},
        LabelCase{
            "guest role removed", "Bob (Guest), Computer audio unmuted", {"Bob"}, false, false},
        LabelCase{"brackets that hold no role stay",
                  "Carol (Design), Computer audio muted",
                  {"Carol (Design)"},
                  false,
                  false},
        LabelCase{"video content prefix removed",
                  "Video content Dave, Computer audio muted",
                  {"Dave"},
                  false,
                  false},
        LabelCase{"only one prefix removed",
                  "Video content Video content Dan, Telephone muted",
                  {"Video content Dan"},
                  false,
                  false},
        LabelCase{"name ends at the earliest phrase",
                  "Grace, Telephone muted, Computer audio unmuted",
                  {"Grace"},
                  false,
                  false},
        LabelCase{"empty brackets removed", "Ivy (), No audio connected", {"Ivy"}, false, false},
        LabelCase{"spaces and case in brackets",
                  "Kim ( Co-Host ,  ME ), Computer audio muted",
                  {},
                  true,
                  false},
        LabelCase{"a marker alone keeps the brackets as the name",
                  "(me), Computer audio muted",
                  {},
                  true,
                  false},
        LabelCase{"German self and active",
                  "Erika (Gast, ich), Bei Computeraudio Stummschaltung aktiviert, Aktiver Sprecher",
                  {},
                  true,
                  true},
        LabelCase{"German label ignores the English active phrase",
                  "Hans, Bei Computeraudio Stummschaltung deaktiviert, Active speaker",
                  {"Hans"},
                  false,
                  false},
        LabelCase{"German label ignores the English self marker",
                  "Hans (me), Bei Computeraudio Stummschaltung deaktiviert",
                  {"Hans (me)"},
                  false,
                  false},
        LabelCase{"Spanish accented role in capitals",
                  "Juan (ANFITRIÓN, yo), Audio de la computadora silenciado, Orador activo",
                  {},
                  true,
                  true},
        LabelCase{"French co-host role, active",
                  "Luc (Co-Hôte), Son de l'ordinateur rétabli, Intervenant actif",
                  {"Luc"},
                  false,
                  true},
        LabelCase{
            "Italian", "Marco (Organizzatore, io), Audio computer disattivato", {}, true, false},
        LabelCase{"Dutch", "Sanne, Computeraudio gedempt, Actieve spreker", {"Sanne"}, false, true},
        LabelCase{
            "Portuguese", "João (Anfitrião), Áudio do computador ativado", {"João"}, false, false},
        LabelCase{"Polish has no self marker",
                  "Anna (me), Dźwięk z komputera wyciszony",
                  {"Anna (me)"},
                  false,
                  false},
        LabelCase{"Polish active",
                  "Anna, Wyciszenie dźwięku z komputera wyłączone, Aktywny mówca",
                  {"Anna"},
                  false,
                  true},
        LabelCase{"Swedish", "Lars (jag), Datorljudet aktiverades", {}, true, false},
        LabelCase{"Indonesian marker compared in lower case",
                  "Budi (SAYA), Audio komputer dibisukan",
                  {},
                  true,
                  false},
        LabelCase{
            "Turkish", "Ayşe (Ben), Bilgisayar sesi kapatıldı, Aktif konuşmacı", {}, true, true},
        LabelCase{"Vietnamese",
                  "Minh, Âm thanh máy tính bị tắt, Diễn giả đang hoạt động",
                  {"Minh"},
                  false,
                  true},
        LabelCase{"simplified Chinese has no active phrase",
                  "王伟, 电脑音频静音, Active speaker",
                  {"王伟"},
                  false,
                  false},
        LabelCase{"traditional Chinese", "陳美玲, 電腦音訊開啟", {"陳美玲"}, false, false},
        LabelCase{
            "Russian", "Иван, Звук компьютера выключен, Активный докладчик", {"Иван"}, false, true},
        LabelCase{"Japanese",
                  "山田 太郎, ミュートされたコンピュータ オーディオ, アクティブ スピーカー",
                  {"山田 太郎"},
                  false,
                  true},
        LabelCase{"Korean",
                  "김민수, 컴퓨터 오디오 음소거 해제됨, 현재 발표자",
                  {"김민수"},
                  false,
                  true}));

TEST(ZoomReaderTest, WindowWithoutTileHasNoReading) {
  ZoomReader reader;
  signIn(reader);
  EXPECT_FALSE(reader.read(window({})));
  EXPECT_FALSE(
      reader.read(window({R"({"role":"AXGroup","description":"Bob, Computer audio muted"})"})));
  EXPECT_FALSE(reader.read(window({tab("Bob, computer audio muted")})));  // phrases keep case
  EXPECT_FALSE(reader.read(window({tab(", Computer audio muted")})));     // no name before it
}

TEST(ZoomReaderTest, SearchesBelowTabGroupsThatAreNoTile) {
  ZoomReader reader;
  signIn(reader);
  std::optional<MeetingReading> reading =
      reader.read(nodeFromJson(R"({"role":"AXWindow","children":[
      {"role":"AXTabGroup","description":"Gallery","children":[
        {"role":"AXGroup","children":[
          {"role":"AXTabGroup","description":"Bob, Computer audio muted","children":[
            {"role":"AXTabGroup","description":"Hidden, Computer audio muted"}]}]}]},
      {"role":"AXTabGroup","description":"Cy, Computer audio muted"}]})"));
  ASSERT_TRUE(reading);
  // A tile's own subtree is not searched.
  EXPECT_EQ(reading->remotes, (std::vector<std::string>{"Bob", "Cy"}));
  EXPECT_FALSE(reading->truncated);
}

struct UnreadableCase {
  const char* what;
  const char* json;
  bool unreadable;
};

void PrintTo(const UnreadableCase& c, std::ostream* os) {
  *os << c.what;
}

class ZoomUnreadableTest : public testing::TestWithParam<UnreadableCase> {};

TEST_P(ZoomUnreadableTest, FlagsTileLabelsThatYieldNoTile) {
  const UnreadableCase& c = GetParam();
  ZoomReader reader;
  signIn(reader);
  std::optional<MeetingReading> reading = reader.read(nodeFromJson(c.json));
  ASSERT_TRUE(reading) << c.what;
  EXPECT_EQ(reading->truncated, c.unreadable) << c.what;
  EXPECT_EQ(reading->unnamed, c.unreadable ? 1 : 0) << c.what;
  EXPECT_EQ(reading->remotes, std::vector<std::string>{"Bob"}) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ZoomUnreadableTest,
    testing::Values(UnreadableCase{"a label with a comma beside a tile", R"({"children":[
            {"role":"AXTabGroup","description":"Bob, Computer audio muted"},
            {"role":"AXTabGroup","description":"Zed, Unbekannter Ton"}]})",
                                   true},
                    UnreadableCase{"the unparsed label may come first", R"({"children":[
            {"role":"AXTabGroup","description":"Zed, Unbekannter Ton"},
            {"role":"AXTabGroup","description":"Bob, Computer audio muted"}]})",
                                   true},
                    UnreadableCase{"set deep down, kept up the tree", R"({"children":[{"children":[
            {"role":"AXTabGroup","description":"Bob, Computer audio muted"},
            {"role":"AXTabGroup","description":", Computer audio muted"}]}]})",
                                   true},
                    UnreadableCase{"a label without a comma", R"({"children":[
            {"role":"AXTabGroup","description":"Bob, Computer audio muted"},
            {"role":"AXTabGroup","description":"Toolbar"}]})",
                                   false},
                    UnreadableCase{"an unparsed label at another level", R"({"children":[
            {"role":"AXGroup","children":[
              {"role":"AXTabGroup","description":"Bob, Computer audio muted"}]},
            {"role":"AXTabGroup","description":"Zed, Unbekannter Ton"}]})",
                                   false},
                    UnreadableCase{"an unparsed label whose subtree holds the tile",
                                   R"({"children":[
            {"role":"AXTabGroup","description":"Speaker, view","children":[
              {"role":"AXTabGroup","description":"Bob, Computer audio muted"}]}]})",
                                   false}));

TEST(ZoomReaderTest, ReportsNoNamesWhileTheUserCannotBeToldApart) {
  ZoomReader reader;
  std::optional<MeetingReading> reading = reader.read(
      window({tab("Eve, Computer audio muted, Active speaker"), tab("Bob, Computer audio muted"),
              tab("Eve, Computer audio muted"), tab("Zed, Unbekannter Ton")}));
  ASSERT_TRUE(reading);
  EXPECT_EQ(*reading, (MeetingReading{.app = "zoom",
                                      .speakers = {},
                                      .participants = 2,
                                      .remotes = {},
                                      .truncated = true,
                                      .unnamed = 1}));
}

TEST(ZoomReaderTest, SelfMarkedTileLetsNamesBeReportedAndIsRemembered) {
  ZoomReader reader;
  std::optional<MeetingReading> first = reader.read(
      window({tab("Ann (me), Computer audio muted"), tab("Bob, Computer audio muted")}));
  ASSERT_TRUE(first);
  EXPECT_EQ(
      *first,
      (MeetingReading{
          .app = "zoom", .speakers = {}, .participants = 2, .remotes = {"Bob"}, .selfSeen = true}));
  // Later the tile no longer says "me"; the name learned earlier still marks it.
  std::optional<MeetingReading> second = reader.read(
      window({tab("Bob, Computer audio muted"), tab("Ann, Computer audio muted, Active speaker")}));
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, (MeetingReading{.app = "zoom",
                                     .speakers = {},
                                     .participants = 2,
                                     .remotes = {"Bob"},
                                     .selfSeen = true,
                                     .selfSpeaking = true}));
}

TEST(ZoomReaderTest, CountsRepeatedNamesOnceAndKeepsOrder) {
  ZoomReader reader;
  signIn(reader);
  std::optional<MeetingReading> reading =
      reader.read(window({tab("Eve, Computer audio muted, Active speaker", std::pair{10, 10}),
                          tab("Bob, Computer audio muted, Active speaker", std::pair{10, 10}),
                          tab("Eve, Computer audio muted, Active speaker", std::pair{10, 10}),
                          tab("Amy, Computer audio muted", std::pair{10, 10})}));
  ASSERT_TRUE(reading);
  EXPECT_EQ(reading->participants, 3);
  EXPECT_EQ(reading->remotes, (std::vector<std::string>{"Eve", "Bob", "Amy"}));
  EXPECT_EQ(reading->speakers, (std::vector<std::string>{"Eve", "Bob"}));
}

struct AccountNameCase {
  const char* label;
  std::optional<std::string> name;
};

void PrintTo(const AccountNameCase& c, std::ostream* os) {
  *os << c.label;
}

class ZoomAccountNameTest : public testing::TestWithParam<AccountNameCase> {};

TEST_P(ZoomAccountNameTest, TakesTheNameBeforePlanAndStatus) {
  EXPECT_EQ(ZoomReader::accountName(GetParam().label), GetParam().name) << GetParam().label;
}

INSTANTIATE_TEST_SUITE_P(
    Labels, ZoomAccountNameTest,
    testing::Values(AccountNameCase{"Zoom, Smith, John, Pro, Online", "Smith, John"},
                    AccountNameCase{"Zoom, Alice, Online", "Alice"},
                    AccountNameCase{"Zoom, Alice,", "Alice"},
                    AccountNameCase{"Zoom, a,b,c,d", "a,b"},
                    AccountNameCase{"Zoom,  Alice  Smith , Basic, Away", "Alice Smith"},
                    AccountNameCase{"Zoom, Alice", std::nullopt},
                    AccountNameCase{"Zoom, , Pro, Online", std::nullopt},
                    AccountNameCase{"zoom, Alice, Online", std::nullopt},
                    AccountNameCase{"Zoom Alice, Pro, Online", std::nullopt},
                    AccountNameCase{"Meeting, Alice, Online", std::nullopt}));

const char* const kAliceAndBob[] = {"Alice Smith, Computer audio muted",
                                    "Bob, Computer audio muted"};

std::optional<MeetingReading> readAliceAndBob(ZoomReader& reader) {
  return reader.read(window({tab(kAliceAndBob[0]), tab(kAliceAndBob[1])}));
}

TEST(ZoomReaderTest, AccountNameMarksTheUsersTile) {
  ZoomReader reader;
  learn(reader, {accountWindow("Zoom, Alice Smith, Pro, Online")});
  std::optional<MeetingReading> reading = readAliceAndBob(reader);
  ASSERT_TRUE(reading);
  EXPECT_EQ(
      *reading,
      (MeetingReading{
          .app = "zoom", .speakers = {}, .participants = 2, .remotes = {"Bob"}, .selfSeen = true}));
}

TEST(ZoomReaderTest, LearnsFromTheFirstWindowThatNamesAnAccount) {
  ZoomReader reader;
  AXNode meeting = window({tab("Alice Smith, Computer audio muted")});
  AXNode main = nodeFromJson(R"({"role":"AXWindow","children":[
      {"role":"AXButton","title":"Zoom, not an account"},
      {"role":"AXGroup","children":[{"role":"AXButton","value":"Zoom, Alice Smith, Pro, Online"}]},
      {"role":"AXButton","title":"Zoom, Bob, Pro, Online"}]})");
  AXNode other = accountWindow("Zoom, Bob, Pro, Online");
  learn(reader, {meeting, main, other});
  std::optional<MeetingReading> reading = readAliceAndBob(reader);
  ASSERT_TRUE(reading);
  EXPECT_TRUE(reading->selfSeen);
  EXPECT_EQ(reading->remotes, std::vector<std::string>{"Bob"});
}

TEST(ZoomReaderTest, WindowsWithoutAccountChangeNothing) {
  ZoomReader reader;
  learn(reader, {accountWindow("Zoom, Alice Smith, Pro, Online")});
  learn(reader, {window({tab(kAliceAndBob[1])}), accountWindow("Zoom, Alice")});
  learn(reader, {});
  std::optional<MeetingReading> reading = readAliceAndBob(reader);
  ASSERT_TRUE(reading);
  EXPECT_TRUE(reading->selfSeen);
  EXPECT_EQ(reading->remotes, std::vector<std::string>{"Bob"});
}

TEST(ZoomReaderTest, ForgetsTheUsersNamesWhenTheAccountChanges) {
  ZoomReader reader;
  learn(reader, {accountWindow("Zoom, Owner, Pro, Online")});
  ASSERT_TRUE(reader.read(window({tab("Ann (me), Computer audio muted")})));

  // The same account with another status keeps what was learned.
  learn(reader, {accountWindow("Zoom, Owner, Pro, Away")});
  std::optional<MeetingReading> same = reader.read(window({tab("Ann, Computer audio muted")}));
  ASSERT_TRUE(same);
  EXPECT_TRUE(same->selfSeen);
  EXPECT_TRUE(same->remotes.empty());

  // Another account: Ann is no longer the user, and names are still reported.
  learn(reader, {accountWindow("Zoom, Someone Else, Pro, Online")});
  std::optional<MeetingReading> other = reader.read(window({tab("Ann, Computer audio muted")}));
  ASSERT_TRUE(other);
  EXPECT_FALSE(other->selfSeen);
  EXPECT_EQ(other->remotes, std::vector<std::string>{"Ann"});
  EXPECT_FALSE(other->truncated);
}

TEST(ZoomReaderTest, WindowReaderHookLearnsTheAccount) {
  ZoomReader zoom;
  MeetingReader& reader = zoom;
  AXNode account = accountWindow("Zoom, Alice Smith, Pro, Online");
  reader.learnFromWindows({&account});
  std::optional<MeetingReading> reading = readAliceAndBob(zoom);
  ASSERT_TRUE(reading);
  EXPECT_TRUE(reading->selfSeen);
}

struct PronounCase {
  const char* tile;
  bool self;
};

void PrintTo(const PronounCase& c, std::ostream* os) {
  *os << c.tile;
}

class ZoomPronounTest : public testing::TestWithParam<PronounCase> {};

TEST_P(ZoomPronounTest, MatchesTheUserWithoutPronounBrackets) {
  ZoomReader byAccount;
  learn(byAccount, {accountWindow("Zoom, Alice Smith, Pro, Online")});
  ZoomReader byLearnedName;
  signIn(byLearnedName);
  ASSERT_TRUE(byLearnedName.read(window({tab("Alice Smith (me), Computer audio muted")})));

  for (ZoomReader* reader : {&byAccount, &byLearnedName}) {
    std::optional<MeetingReading> reading =
        reader->read(window({tab(std::string(GetParam().tile) + ", Computer audio muted")}));
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->selfSeen, GetParam().self) << GetParam().tile;
  }
}

INSTANTIATE_TEST_SUITE_P(Names, ZoomPronounTest,
                         testing::Values(PronounCase{"Alice Smith (she/her)", true},
                                         PronounCase{"Alice Smith  (they/them)", true},
                                         PronounCase{"Alice Smith (Design)", false},
                                         PronounCase{"Alice Smith (she/her) x", false},
                                         PronounCase{"Alice (she/her)", false}));

struct StageCase {
  const char* what;
  std::vector<std::optional<std::pair<int, int>>> sizes;  // of the tiles Ann, Bob, Cy...
  std::vector<std::string> speakers;
};

void PrintTo(const StageCase& c, std::ostream* os) {
  *os << c.what;
}

class ZoomStageTest : public testing::TestWithParam<StageCase> {};

TEST_P(ZoomStageTest, FindsTheSpeakerOnStageByArea) {
  const StageCase& c = GetParam();
  static const char* const kNames[] = {"Ann", "Bob", "Cy"};
  std::vector<std::string> tiles;
  for (size_t i = 0; i < c.sizes.size(); ++i)
    tiles.push_back(tab(std::string(kNames[i]) + ", Computer audio muted", c.sizes[i]));
  ZoomReader reader;
  signIn(reader);
  std::optional<MeetingReading> reading = reader.read(window(tiles));
  ASSERT_TRUE(reading) << c.what;
  EXPECT_EQ(reading->speakers, c.speakers) << c.what;
  EXPECT_FALSE(reading->selfSpeaking) << c.what;
}

using Sz = std::pair<int, int>;

INSTANTIATE_TEST_SUITE_P(
    Areas, ZoomStageTest,
    testing::Values(
        StageCase{"twice as large", {Sz{100, 200}, Sz{50, 100}}, {"Ann"}},
        StageCase{"exactly twice", {Sz{50, 100}, Sz{100, 100}, Sz{10, 10}}, {"Bob"}},
        StageCase{"not twice", {Sz{100, 200}, Sz{100, 120}}, {}},
        StageCase{"compared with the second largest", {Sz{100, 200}, Sz{10, 10}, Sz{100, 150}}, {}},
        StageCase{"equal largest tiles", {Sz{100, 100}, Sz{100, 100}, Sz{10, 10}}, {}},
        StageCase{"a tile without size", {Sz{100, 200}, std::nullopt}, {}},
        StageCase{"a single tile", {Sz{100, 200}}, {}},
        StageCase{"all empty", {Sz{0, 0}, Sz{0, 0}}, {}}));

TEST(ZoomReaderTest, ActivePhraseWinsOverTheStage) {
  ZoomReader reader;
  signIn(reader);
  std::optional<MeetingReading> reading =
      reader.read(window({tab("Ann, Computer audio muted", Sz{100, 200}),
                          tab("Bob, Computer audio muted, Active speaker", Sz{10, 10})}));
  ASSERT_TRUE(reading);
  EXPECT_EQ(reading->speakers, std::vector<std::string>{"Bob"});
}

TEST(ZoomReaderTest, UserOnTheStageIsNotSpeaking) {
  ZoomReader reader;
  learn(reader, {accountWindow("Zoom, Ann, Pro, Online")});
  std::optional<MeetingReading> reading =
      reader.read(window({tab("Ann, Computer audio muted", Sz{100, 200}),
                          tab("Bob, Computer audio muted", Sz{10, 10})}));
  ASSERT_TRUE(reading);
  EXPECT_TRUE(reading->selfSeen);
  EXPECT_FALSE(reading->selfSpeaking);
  EXPECT_TRUE(reading->speakers.empty());
}

struct RepeatCase {
  const char* what;
  std::vector<std::string> tiles;
  std::vector<std::string> speakers;
  bool selfSpeaking;
};

void PrintTo(const RepeatCase& c, std::ostream* os) {
  *os << c.what;
}

class ZoomRepeatTest : public testing::TestWithParam<RepeatCase> {};

// Without a stage, a repeated name among tiles lacking a size makes the first tile speak.
TEST_P(ZoomRepeatTest, FirstTileSpeaksWhenANameRepeats) {
  const RepeatCase& c = GetParam();
  ZoomReader reader;
  learn(reader, {accountWindow("Zoom, Ann, Pro, Online")});
  std::optional<MeetingReading> reading = reader.read(window(c.tiles));
  ASSERT_TRUE(reading) << c.what;
  EXPECT_EQ(reading->speakers, c.speakers) << c.what;
  EXPECT_EQ(reading->selfSpeaking, c.selfSpeaking) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Tiles, ZoomRepeatTest,
    testing::Values(RepeatCase{"repeat without sizes",
                               {tab("Bob, Computer audio muted"), tab("Cy, Computer audio muted"),
                                tab("Cy, Computer audio muted")},
                               {"Bob"},
                               false},
                    RepeatCase{"the user first",
                               {tab("Ann, Computer audio muted"), tab("Ann, Computer audio muted"),
                                tab("Bob, Computer audio muted")},
                               {},
                               true},
                    RepeatCase{"no repeat",
                               {tab("Bob, Computer audio muted"), tab("Cy, Computer audio muted")},
                               {},
                               false},
                    RepeatCase{"repeat with every size known but no stage",
                               {tab("Bob, Computer audio muted", Sz{10, 10}),
                                tab("Bob, Computer audio muted", Sz{10, 10})},
                               {},
                               false},
                    RepeatCase{"repeat with one size missing",
                               {tab("Bob, Computer audio muted", Sz{10, 10}),
                                tab("Bob, Computer audio muted")},
                               {"Bob"},
                               false}));

}  // namespace
}  // namespace mervanto
