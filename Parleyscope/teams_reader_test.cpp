// Tests of the Microsoft Teams reader: tiles, names from labels and descriptions,
// badges, speaking frames and the user's own tile.
#include "Parleyscope/teams_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test-support/node_fixture.h"

namespace mervanto {
namespace {

using Names = std::vector<std::string>;

// A tile known by its video element, so that its description holds only the case.
AXNode videoTile(std::string description, std::vector<AXNode> children = {}) {
  AXNode video;
  video.classes = {"vdi-occlusion"};
  AXNode tile;
  tile.role = "AXMenuItem";
  tile.description = std::move(description);
  tile.children = std::move(children);
  tile.children.push_back(std::move(video));
  return tile;
}

AXNode staticText(std::string value) {
  AXNode node;
  node.role = "AXStaticText";
  node.value = std::move(value);
  return node;
}

AXNode window(std::vector<AXNode> children) {
  AXNode root;
  root.role = "AXWindow";
  root.children = std::move(children);
  return root;
}

// The remote names of a window holding this one tile; empty when it is unnamed.
Names remotesOfOneTile(AXNode tile) {
  TeamsReader reader;
  std::optional<MeetingReading> reading = reader.read(window({std::move(tile)}));
  if (!reading) {
    ADD_FAILURE() << "no reading";
    return {};
  }
  EXPECT_EQ(reading->participants, 1);
  EXPECT_EQ(reading->unnamed, reading->remotes.empty() ? 1 : 0);
  return reading->remotes;
}

TEST(TeamsReader, ReadsTheTeamsApplicationOnly) {
  EXPECT_EQ(TeamsReader::bundleIdentifiers(), (std::set<std::string>{"com.microsoft.teams2"}));
}

struct TileCase {
  const char* name;
  const char* json;
  int participants;  // 0: the window yields no reading
};

TEST(TeamsReader, RecognisesMenuItemTilesByClassesAndDescription) {
  const TileCase cases[] = {
      {"own video class", R"({"role":"AXMenuItem","classes":["vdi-dynamic-occlusion"]})", 1},
      {"video below",
       R"({"role":"AXMenuItem","children":[{"children":[{"classes":["vdi-occlusion"]}]}]})", 1},
      {"video on the item", R"({"role":"AXMenuItem","classes":["vdi-occlusion"]})", 1},
      {"context menu", R"({"role":"AXMenuItem","description":"Ann, Has context menu"})", 1},
      {"menu available", R"({"role":"AXMenuItem","description":"Ann, Context menu is available"})",
       1},
      {"nothing of a tile", R"({"role":"AXMenuItem","description":"Ann, has context menu"})", 0},
      {"group with video", R"({"role":"AXGroup","children":[{"classes":["vdi-occlusion"]}]})", 0},
      {"button with menu", R"({"role":"AXButton","description":"Ann, Has context menu"})", 0},
      {"group with own video", R"({"role":"AXGroup","classes":["vdi-dynamic-occlusion"]})", 0},
      {"tile inside a tile",
       R"({"role":"AXMenuItem","description":"Ann, Has context menu",
           "children":[{"role":"AXMenuItem","classes":["vdi-occlusion"]}]})",
       1},
  };
  for (const TileCase& c : cases) {
    TeamsReader reader;
    std::optional<MeetingReading> reading = reader.read(window({nodeFromJson(c.json)}));
    if (c.participants == 0) {
      EXPECT_FALSE(reading) << c.name;
    } else {
      ASSERT_TRUE(reading) << c.name;
      EXPECT_EQ(reading->participants, c.participants) << c.name;
    }
  }
}

TEST(TeamsReader, SelfVideoWithoutTilesYieldsNoReading) {
  TeamsReader reader;
  AXNode root = nodeFromJson(R"({"role":"AXWindow","children":[
      {"role":"AXGroup","classes":["vdi-dynamic-occlusion"],
       "children":[{"classes":["vdi-frame-occlusion"]}]}]})");
  EXPECT_FALSE(reader.read(root));
}

TEST(TeamsReader, ReportsSpeakersAndRemotesOnceInOrderOfAppearance) {
  TeamsReader reader;
  AXNode root = nodeFromJson(R"({"role":"AXWindow","children":[
      {"role":"AXMenuItem","description":"Ann, Has context menu",
       "children":[{"children":[{"classes":["vdi-frame-occlusion"]}]}]},
      {"role":"AXMenuItem","description":"Bob, Has context menu"},
      {"role":"AXMenuItem","description":"Ann, Context menu is available",
       "children":[{"classes":["vdi-frame-occlusion"]}]},
      {"role":"AXMenuItem","classes":["vdi-occlusion"],
       "children":[{"classes":["vdi-frame-occlusion"]}]},
      {"role":"AXMenuItem","description":"Cy, Has context menu",
       "children":[{"classes":["vdi-frame-occlusion"]}]}]})");

  MeetingReading expected;
  expected.app = "teams";
  expected.speakers = {"Ann", "Cy"};
  expected.participants = 5;
  expected.remotes = {"Ann", "Bob", "Cy"};
  expected.truncated = true;
  expected.unnamed = 1;
  EXPECT_EQ(reader.read(root), expected);
}

TEST(TeamsReader, AllNamedTilesLeaveTheReadingComplete) {
  TeamsReader reader;
  std::optional<MeetingReading> reading = reader.read(window({videoTile("Ann"), videoTile("Bob")}));
  ASSERT_TRUE(reading);
  EXPECT_EQ(reading->remotes, (Names{"Ann", "Bob"}));
  EXPECT_TRUE(reading->speakers.empty());
  EXPECT_FALSE(reading->truncated);
  EXPECT_FALSE(reading->blind);
  EXPECT_FALSE(reading->selfSeen);
  EXPECT_EQ(reading->unnamed, 0);
}

TEST(TeamsReader, AnEmptyDescriptionWithoutTextLeavesTheTileUnnamed) {
  TeamsReader reader;
  std::optional<MeetingReading> reading = reader.read(window({videoTile(""), videoTile("Bob")}));
  ASSERT_TRUE(reading);
  EXPECT_EQ(reading->participants, 2);
  EXPECT_EQ(reading->unnamed, 1);
  EXPECT_TRUE(reading->truncated);
  EXPECT_EQ(reading->remotes, (Names{"Bob"}));
}

struct SelfCase {
  const char* name;
  const char* json;
  bool selfSpeaking;
  Names remotes;
};

TEST(TeamsReader, RecognisesTheUsersOwnVideoAndTile) {
  const SelfCase cases[] = {
      {"marker in the description, speaking",
       R"({"role":"AXMenuItem","description":"Ann, Myself video, Has context menu",
           "children":[{"role":"AXStaticText","value":"Ann"},{"classes":["vdi-frame-occlusion"]}]})",
       true,
       {}},
      {"marker, silent",
       R"({"role":"AXMenuItem","description":"Myself video, Has context menu",
           "children":[{"role":"AXStaticText","value":"Ann"}]})",
       false,
       {}},
      {"own video class on the tile, speaking",
       R"({"role":"AXMenuItem","classes":["vdi-dynamic-occlusion"],
           "children":[{"role":"AXStaticText","value":"Ann"},{"classes":["vdi-frame-occlusion"]}]})",
       true,
       {}},
      {"own video inside a named tile",
       R"({"role":"AXMenuItem","description":"Ann, Has context menu",
           "children":[{"classes":["vdi-dynamic-occlusion"],
                        "children":[{"classes":["vdi-frame-occlusion"]}]}]})",
       true,
       {"Ann"}},
      {"own video beside the tiles, silent",
       R"({"role":"AXGroup","children":[
           {"role":"AXMenuItem","description":"Ann, Has context menu",
            "children":[{"classes":["vdi-frame-occlusion"]}]},
           {"classes":["vdi-dynamic-occlusion"]}]})",
       false,
       {"Ann"}},
  };
  for (const SelfCase& c : cases) {
    TeamsReader reader;
    std::optional<MeetingReading> reading = reader.read(window({nodeFromJson(c.json)}));
    ASSERT_TRUE(reading) << c.name;
    EXPECT_TRUE(reading->selfSeen) << c.name;
    EXPECT_EQ(reading->selfSpeaking, c.selfSpeaking) << c.name;
    EXPECT_EQ(reading->remotes, c.remotes) << c.name;
    EXPECT_EQ(reading->unnamed, 0) << c.name;
    EXPECT_EQ(reading->participants, 1) << c.name;
  }
}

TEST(TeamsReader, TheSelfMarkerIsCaseSensitive) {
  EXPECT_EQ(remotesOfOneTile(videoTile("Ann, myself video")), (Names{"Ann"}));
}

TEST(TeamsReader, NamesComeFromTheNameLabelFirst) {
  AXNode tile = nodeFromJson(R"({"role":"AXMenuItem","description":"Dee, Has context menu",
      "children":[{"role":"AXStaticText","value":"Outside"},
                  {"classes":["lpcCommonWeb-hoverTarget"],
                   "children":[{"role":"AXStaticText","value":"Ann"}]}]})");
  EXPECT_EQ(remotesOfOneTile(tile), (Names{"Ann"}));
}

TEST(TeamsReader, ALabelWithoutTextFallsBackToTheTilesFirstText) {
  AXNode tile = nodeFromJson(R"({"role":"AXMenuItem","description":"Dee, Has context menu",
      "children":[{"classes":["lpcCommonWeb-hoverTarget"]},
                  {"role":"AXStaticText","value":"Bob"}]})");
  EXPECT_EQ(remotesOfOneTile(tile), (Names{"Bob"}));
}

TEST(TeamsReader, WithoutLabelTheFirstStaticTextWinsOverTheDescription) {
  AXNode tile = nodeFromJson(R"({"role":"AXMenuItem","description":"Dee, Has context menu",
      "children":[{"children":[{"role":"AXStaticText","value":"First"}]},
                  {"role":"AXStaticText","value":"Second"}]})");
  EXPECT_EQ(remotesOfOneTile(tile), (Names{"First"}));
}

TEST(TeamsReader, AnUnusableTextFallsBackToTheDescription) {
  AXNode tile = nodeFromJson(R"({"role":"AXMenuItem","description":"Dee, Has context menu",
      "children":[{"role":"AXStaticText","value":" - | "}]})");
  EXPECT_EQ(remotesOfOneTile(tile), (Names{"Dee"}));
}

struct NameCase {
  const char* raw;
  const char* expected;  // nullptr: the tile is unnamed
};

TEST(TeamsReader, StripsBadgesFromLabelsInAnyCaseAndOrder) {
  const NameCase cases[] = {
      {"Ann (Guest)", "Ann"},
      {"Ann (guest)", "Ann"},
      {"Ann (EXTERNAL)", "Ann"},
      {"Ann External", "Ann"},
      {"Ann eXtErNaL", "Ann"},
      {"Ann unfamiliar", "Ann"},
      {"Ann UNFAMILIAR", "Ann"},
      {"Ann, hand raised", "Ann"},
      {"Ann, Hand Raised", "Ann"},
      {"Ann (Guest), hand raised", "Ann"},
      {"Ann (External) External", "Ann"},
      {"Ann (Guest) unfamiliar", "Ann"},
      {"Ann External, hand raised (Guest)", "Ann"},
      {"Ann -  (Guest)", "Ann"},
      {"  Ann \n Smith  ", "Ann Smith"},
      {"Ann External Smith", "Ann External Smith"},
      {"Ann Externals", "Ann Externals"},
      {"AnnExternal", "AnnExternal"},
      {"Zoë EXTERNAL", "Zoë"},
      {"Zoë (GUEſT)", "Zoë"},
  };
  for (const NameCase& c : cases) {
    AXNode tile = videoTile("", {staticText(c.raw)});
    EXPECT_EQ(remotesOfOneTile(tile), (Names{c.expected})) << c.raw;
  }
}

TEST(TeamsReader, ParsesNamesFromTileDescriptions) {
  const NameCase cases[] = {
      {"Smith, John, muted, Has context menu", "Smith, John"},
      {"John Smith, muted, Has context menu", "John Smith"},
      {"Smith, Muted", "Smith"},
      {"Smith, MUTED", "Smith"},
      {"Weber, Stummgeschaltet", "Weber"},
      {"Weber, Referent, Context menu is available", "Weber"},
      {"Smith, john", "Smith"},
      {"Smith, John Paul, Has context menu", "Smith, John Paul"},
      {"Smith, John Paul Peter", "Smith"},
      {"Smith, John paul", "Smith"},
      {"Smith, John (Guest), muted", "Smith, John"},
      {"Smith, John External", "Smith, John"},
      {"Smith, hand raised", "Smith"},
      {"Smith External, Has context menu", "Smith"},
      {"Ann (Guest), hand raised, Has context menu", "Ann"},
      {"\t Smith\u00a0,\u2003John\t, muted", "Smith, John"},
      {"Smith,, John", "Smith"},
      {"Smith, Ann, Has context menu, Bob", "Smith, Ann"},
      {"Jones, Context menu is available, Ann, Has context menu", "Jones"},
      {"Smith", "Smith"},
      {"Müller, Łukasz", "Müller, Łukasz"},
      {"Smith, \u00c9mile", "Smith, \u00c9mile"},
      {"Smith, E\u0301mile", "Smith, E\u0301mile"},
      {"Smith, e\u0301mile", "Smith"},
      {"Smith, \u01c5emal", "Smith"},
      {"Smith, \U0001d400nn", "Smith, \U0001d400nn"},
      {"Smith, \U0001d400\u0301nn", "Smith"},
      {"Smith, 1\u20e3", "Smith"},
      {"Smith, \u0130lker", "Smith, \u0130lker"},
      {", John, Has context menu", nullptr},
      {"Has context menu", nullptr},
      {"  , John", nullptr},
      {"", nullptr},
  };
  for (const NameCase& c : cases) {
    Names expected;
    if (c.expected) expected.push_back(c.expected);
    EXPECT_EQ(remotesOfOneTile(videoTile(c.raw)), expected) << c.raw;
  }
}

}  // namespace
}  // namespace mervanto
