// Tests of the web meeting reader: tiles, names, the user's own tile, markers, pruning.
#include "Parleyscope/meet_reader.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "Parleyscope/meeting_app.h"
#include "test-support/node_fixture.h"
#include "test-support/reading_printer.h"

namespace mervanto {
namespace {

using Names = std::vector<std::string>;

struct Expected {
  Names speakers;
  int participants = 0;
  Names remotes;
  bool selfSeen = false;
  bool selfSpeaking = false;
  int unnamed = 0;
};

MeetingReading reading(const Expected& e) {
  MeetingReading r;
  r.app = "meet";
  r.speakers = e.speakers;
  r.participants = e.participants;
  r.remotes = e.remotes;
  r.selfSeen = e.selfSeen;
  r.selfSpeaking = e.selfSpeaking;
  r.truncated = e.unnamed > 0;
  r.unnamed = e.unnamed;
  return r;
}

// A remote tile whose name element holds one static text, speaking or not.
std::string tile(const std::string& name, bool speaking = false) {
  std::string indicator = speaking ? R"({"classes": ["kssMZb"]},)" : "";
  return R"({"classes": ["dkjMxf"], "children": [)" + indicator +
         R"({"classes": ["zWGUib"], "children": [{"role": "AXStaticText", "value": ")" + name +
         R"("}]}]})";
}

std::string window(const std::vector<std::string>& tiles) {
  std::string children;
  for (const std::string& t : tiles)
    children += (children.empty() ? "" : ",") + t;
  return R"({"role": "AXWindow", "children": [{"role": "AXWebArea", "children": [)" + children +
         "]}]}";
}

TEST(MeetReaderRead, WindowWithoutTilesYieldsNoReading) {
  MeetReader reader;
  EXPECT_EQ(reader.read(nodeFromJson(R"({"role": "AXWindow", "children": [
      {"role": "AXStaticText", "value": "Alice", "classes": ["zWGUib", "kssMZb"]}]})")),
            std::nullopt);
}

struct ReadCase {
  const char* what;
  std::string root;
  Expected expected;
};

TEST(MeetReaderRead, ReadsTiles) {
  const ReadCase cases[] = {
      {"remote tiles, one speaking",
       window({tile("Alice", true), tile("Bob")}),
       {{"Alice"}, 2, {"Alice", "Bob"}}},
      {"the name is normalised", window({tile("  Alice \\n Smith -")}), {{}, 1, {"Alice Smith"}}},
      {"two remote tiles of one name count twice but are named once",
       window({tile("Bob", true), tile("Bob", true)}),
       {{"Bob"}, 2, {"Bob"}}},
      {"a tile with both tile classes is one tile, and a nested tile is not counted",
       R"({"classes": ["dkjMxf", "aGWPv"], "children": [
           {"classes": ["dkjMxf"], "children": [{"role": "AXStaticText", "value": "Me"}]}]})",
       {{}, 1, {}, true}},
      {"the self-tile class marks a tile on its own, deeper in the tree",
       R"({"children": [{"children": [{"classes": ["aGWPv"], "children": [
           {"classes": ["kssMZb"]},
           {"classes": ["XEazBc"], "children": [{"role": "AXStaticText", "value": "Me"}]}]}]}]})",
       {{}, 1, {}, true, true}},
      {"a self-tile class inside a tile makes it the user's",
       R"({"classes": ["dkjMxf"], "children": [{"classes": ["aGWPv"]},
           {"role": "AXStaticText", "value": "Me"}]})",
       {{}, 1, {}, true}},
      {"the user's own speaking tile is no remote speaker",
       window({tile("Alice (You)", true), tile("Bob")}),
       {{}, 2, {"Bob"}, true, true}},
      {"a non-ASCII marker in capitals is found and removed; the name is learned at once",
       window({tile("Jo\u00E3o (VOC\u00CA)"), tile("Jo\u00E3o")}),
       {{}, 2, {}, true}},
      {"a self marker in a caption outside the name element marks the user",
       R"j({"classes": ["dkjMxf"], "children": [
           {"classes": ["zWGUib"], "children": [{"role": "AXStaticText", "value": "Ana"}]},
           {"role": "AXStaticText", "value": "Du (DU)"}]})j",
       {{}, 1, {}, true}},
      {"a marker in a text that is not static text does not mark the user",
       R"j({"classes": ["dkjMxf"], "children": [
           {"role": "AXButton", "description": "Pin (you)"},
           {"classes": ["zWGUib"], "children": [{"role": "AXStaticText", "value": "Ana"}]}]})j",
       {{}, 1, {"Ana"}}},
      {"the name element's own text when it holds no static text",
       R"({"classes": ["dkjMxf"], "children": [{"classes": ["XEazBc"], "title": "Bob"}]})",
       {{}, 1, {"Bob"}}},
      {"the first name class found in the tile, in tree order",
       R"({"classes": ["dkjMxf"], "children": [
           {"classes": ["XEazBc"], "title": "Bob"}, {"classes": ["zWGUib"], "title": "Rob"}]})",
       {{}, 1, {"Bob"}}},
      {"an empty name element falls back to the tile's only static text",
       R"({"classes": ["dkjMxf"], "children": [{"classes": ["zWGUib"]},
           {"role": "AXStaticText", "value": "Carol"}]})",
       {{}, 1, {"Carol"}}},
      {"a remote tile without name element and two static texts is unnamed",
       window({R"({"classes": ["dkjMxf"], "children": [{"classes": ["kssMZb"]},
           {"role": "AXStaticText", "value": "Dan"},
           {"role": "AXStaticText", "value": "Presenting"}]})",
               tile("Eve")}),
       {{}, 2, {"Eve"}, false, false, 1}},
      {"a tile whose label holds no name is unnamed",
       window({tile(" - ")}),
       {{}, 1, {}, false, false, 1}},
      {"a self tile with an empty name element does not use its only static text",
       R"({"classes": ["aGWPv"], "children": [{"classes": ["zWGUib"], "title": ""},
           {"role": "AXStaticText", "value": "Frank"}]})",
       {{}, 1, {}, true}},
      {"a marker is removed from a remote caption too, case-insensitively",
       R"j({"classes": ["dkjMxf"], "children": [{"classes": ["zWGUib"], "title": "Gil (VOUS)"}]})j",
       {{}, 1, {"Gil"}}},
      {"only the last occurrence of the first marker in list order is removed",
       R"j({"classes": ["dkjMxf", "zWGUib"], "title": "Hal (tu) (you) x (YOU)"})j",
       {{}, 1, {"Hal (tu) (you) x"}}},
  };
  for (const ReadCase& c : cases) {
    MeetReader reader;
    EXPECT_EQ(reader.read(nodeFromJson(c.root)), reading(c.expected)) << c.what;
  }
}

TEST(MeetReaderRead, LearnsTheUsersNameFromTheirTile) {
  MeetReader reader;
  // No self-tile class: the marker alone, in any case, makes the tile the user's.
  EXPECT_EQ(reader.read(nodeFromJson(window({tile("Alice (You)", true), tile("Bob")}))),
            reading({{}, 2, {"Bob"}, true, true}));
  EXPECT_EQ(reader.selfNames(), (std::set<std::string>{"Alice"}));

  // Later the page shows the name without marker: the tile is still the user's own.
  EXPECT_EQ(reader.read(nodeFromJson(window({tile("Alice", true), tile("Bob", true)}))),
            reading({{"Bob"}, 2, {"Bob"}, true, true}));
  EXPECT_EQ(reader.read(nodeFromJson(window({tile("Bob"), tile("Alice")}))),
            reading({{}, 2, {"Bob"}, true, false}));

  // An own tile without a readable name teaches nothing.
  reader.read(nodeFromJson(R"({"classes": ["aGWPv"], "children": [{"classes": ["zWGUib"]},
      {"role": "AXStaticText", "value": "Frank"}]})"));
  EXPECT_EQ(reader.selfNames(), (std::set<std::string>{"Alice"}));
}

TEST(MeetReaderApply, ReplacesListsAndRestoresMissingOnes) {
  MeetReader reader;
  reader.apply({{"meet.tile", {"t1", "t2"}},
                {"meet.selfTile", {"s"}},
                {"meet.speaking", {"k"}},
                {"meet.name", {"n"}},
                {"other.key", {"x"}}});
  EXPECT_EQ(reader.tileClasses(), (Names{"t1", "t2"}));
  EXPECT_EQ(reader.selfTileClasses(), (Names{"s"}));
  EXPECT_EQ(reader.speakingClasses(), (Names{"k"}));
  EXPECT_EQ(reader.nameClasses(), (Names{"n"}));
  EXPECT_EQ(reader.read(nodeFromJson(R"({"children": [
      {"classes": ["t2"], "children": [{"classes": ["k"]}, {"classes": ["n"], "title": "Ann"}]},
      {"classes": ["dkjMxf"], "title": "Old"}]})")),
            reading({{"Ann"}, 1, {"Ann"}}));

  // Only the speaking list given: the other three return to their defaults.
  reader.apply({{"meet.speaking", {"k"}}});
  EXPECT_EQ(reader.tileClasses(), (Names{"dkjMxf"}));
  EXPECT_EQ(reader.selfTileClasses(), (Names{"aGWPv"}));
  EXPECT_EQ(reader.speakingClasses(), (Names{"k"}));
  EXPECT_EQ(reader.nameClasses(), (Names{"zWGUib", "XEazBc"}));

  reader.apply({});
  EXPECT_EQ(reader.speakingClasses(), (Names{"kssMZb"}));

  // Empty tile lists find no tile at all.
  reader.apply({{"meet.tile", {}}, {"meet.selfTile", {}}});
  EXPECT_EQ(reader.read(nodeFromJson(window({tile("Bob")}))), std::nullopt);
}

TEST(MeetReaderApply, KeepsLearnedSelfNames) {
  MeetReader reader;
  reader.read(nodeFromJson(tile("Zoe (you)")));
  reader.apply({});
  EXPECT_EQ(reader.selfNames(), (std::set<std::string>{"Zoe"}));
}

TEST(MeetReaderIsMeet, AnswersPerUrl) {
  struct Case {
    const char* url;
    bool meet;
  };
  const Case cases[] = {
      // Does not parse: never pruned.
      {"", true},
      {"https://meet.google.com/a b", true},
      {"https://meet.google.com/\xC3\xA9", true},
      {"https://meet.google.com/%zz", true},
      {"https://[::1/", true},
      {"https://example.com:http/", true},
      // No scheme.
      {"meet", true},
      {"//example.com/", true},
      {"1https://example.com/", true},
      // Neither http nor https, compared case-sensitively.
      {"about:blank", true},
      {"chrome://newtab/", true},
      {"data:text/html,hi", true},
      {"HTTPS://example.com/", true},
      {"HTTPS://meet.google.com/", true},
      // No host.
      {"https:", false},
      {"http:///path", false},
      {"https://user@/", false},
      {"https://:443/", false},
      // The host, compared exactly.
      {"https://meet.google.com/abc-defg-hij", true},
      {"http://meet.google.com", true},
      {"https://meet.google.com?authuser=1", true},
      {"https://meet.google.com#x", true},
      {"https://meet.google.com:443/abc", true},
      {"https://user:secret@meet.google.com/", true},
      {"https://a@b@meet.google.com/", true},  // the host follows the last "@"
      {"https://example.com/", false},
      {"https://MEET.GOOGLE.COM/", false},
      {"https://meet.google.com.example.com/", false},
      {"https://meet.google.com@example.com/", false},
      {"https://example.com/meet.google.com", false},
      {"https://example.com:8080/", false},
      {"https://[::1]:8080/", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MeetReader::isMeet(c.url), c.meet) << c.url;
  }
}

TEST(MeetReaderPrune, SkipsOnlyWebAreasOfOtherSites) {
  struct Case {
    const char* node;
    bool pruned;
  };
  const Case cases[] = {
      {R"({"role": "AXWebArea", "url": "https://meet.google.com/abc-defg-hij"})", false},
      {R"({"role": "AXWebArea", "url": "about:blank"})", false},
      {R"({"role": "AXWebArea"})", false},
      {R"({"role": "AXWebArea", "url": "https://example.com/"})", true},
      {R"({"role": "AXWebArea", "url": "https://"})", true},
      {R"({"role": "AXGroup", "url": "https://example.com/"})", false},
  };
  MeetReader reader;
  for (const Case& c : cases) {
    AXNode node = nodeFromJson(c.node);
    EXPECT_EQ(MeetReader::prunesNode(node), c.pruned) << c.node;
    EXPECT_EQ(reader.prune(node), c.pruned) << c.node;
  }
}

TEST(MeetReaderBundleIdentifiers, AreTheMeetApplications) {
  EXPECT_EQ(&MeetReader::bundleIdentifiers(), &bundleIdentifiers(MeetingApp::meet));
  EXPECT_EQ(MeetReader::bundleIdentifiers().size(), 13u);
}

}  // namespace
}  // namespace mervanto
