// Generates the benchmark desktops: deterministic Meet, Teams and Zoom call window
// trees of an exact size, wrapped in simulated applications.
#include "bench/meeting_desktop.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>
#include <vector>

namespace mervanto::bench {

namespace {

using Json = nlohmann::ordered_json;

// The participant lists show everyone, far more than the gallery.
constexpr int kParticipants = 300;
// The remote tile that speaks in each window.
constexpr int kMeetSpeaker = 7;
constexpr int kTeamsSpeaker = 2;
constexpr int kZoomSpeaker = 4;

constexpr std::array<std::string_view, 25> kGivenNames = {
    "Alice", "Bob",   "Chen", "Dmitri", "Elif",  "Fatima", "Gustavo", "Hana",    "Ivan",
    "José",  "Kwame", "Léa",  "Mateo",  "Nadia", "Oskar",  "Priya",   "Quentin", "Renée",
    "Søren", "Tomás", "Uma",  "Viktor", "Wei",   "Yusuf",  "Zoë"};
constexpr std::array<std::string_view, 12> kFamilyNames = {
    "Smith",   "Okafor",   "García", "Müller", "Tanaka", "Nguyen",
    "O'Brien", "Kowalski", "Haddad", "Larsen", "Rossi",  "Dubois"};
// Chat texts as typed: runs of spaces, line breaks, non-ASCII letters and emoji.
constexpr std::array<std::string_view, 8> kChatTexts = {
    "Can everyone see my screen?",
    "The link is in the invite.\nSlides  are on the shared drive.",
    "  +1  ",
    "Merci à tous, à la semaine prochaine 👋",
    "I have to drop at half past, sorry!",
    "Numbers for Q3:\n\trevenue up 4%\n\tcosts flat",
    "Could you go back one slide please?",
    "Ich höre euch nur sehr leise – liegt das an mir?"};

std::string personName(int index) {
  std::string name(kGivenNames[static_cast<size_t>(index) % kGivenNames.size()]);
  name += ' ';
  name += kFamilyNames[static_cast<size_t>(index / 3 + index) % kFamilyNames.size()];
  return name;
}

Json element(const char* role, std::vector<std::string> classes = {}) {
  Json node = Json::object();
  node["role"] = role;
  if (!classes.empty()) node["classes"] = std::move(classes);
  return node;
}

Json staticText(std::string value) {
  Json node = element("AXStaticText");
  node["value"] = std::move(value);
  return node;
}

Json described(const char* role, std::string description) {
  Json node = element(role);
  node["description"] = std::move(description);
  return node;
}

Json& add(Json& parent, Json child) {
  Json& children = parent["children"];
  children.push_back(std::move(child));
  return children.back();
}

// Web pages nest content in layers of anonymous groups.
Json wrapped(Json inner, int levels, const std::string& classPrefix) {
  for (int level = levels; level > 0; --level) {
    Json group = element("AXGroup", {classPrefix + "-" + std::to_string(level)});
    add(group, std::move(inner));
    inner = std::move(group);
  }
  return inner;
}

Json browserControls() {
  Json toolbar = element("AXToolbar");
  for (const char* name : {"Back", "Forward", "Reload", "Bookmark this tab", "Extensions"}) {
    add(toolbar, described("AXButton", name));
  }
  Json address = element("AXTextField");
  address["description"] = "Address and search bar";
  address["value"] = "meet.google.com/abc-defg-hij";
  add(toolbar, std::move(address));
  Json tabs = element("AXTabGroup");
  Json tab = element("AXRadioButton");
  tab["title"] = "Meet - abc-defg-hij";
  add(tabs, std::move(tab));
  Json other = element("AXRadioButton");
  other["title"] = "Inbox (3)";
  add(tabs, std::move(other));
  Json controls = element("AXGroup");
  add(controls, std::move(tabs));
  add(controls, std::move(toolbar));
  return controls;
}

// How the tile shows the name: as typed, with stray spaces, or broken over two lines.
std::string spacedName(int index) {
  std::string name = personName(index);
  if (index % 4 == 0) return "  " + name + " ";
  if (index % 4 == 1) std::replace(name.begin(), name.end(), ' ', '\n');
  return name;
}

// A Meet tile as the page marks it: the tile, self-tile, speaking and name classes
// are the ones the reader knows by default; the others are page noise.
Json meetTile(int index) {
  std::string name = personName(index);
  std::vector<std::string> classes = {kTileClass, "tile-layout",
                                      index % 2 == 0 ? "tile-even" : "tile-odd"};
  if (index == 0) classes.emplace_back("aGWPv");
  Json tileGroup = element("AXGroup", std::move(classes));
  Json& frame = add(tileGroup, element("AXGroup", {"tile-frame"}));

  Json& media = add(frame, element("AXGroup", {"tile-media"}));
  add(media, wrapped(described("AXImage", "Camera of " + name), 4, "video-layer"));
  add(media, wrapped(described("AXImage", name), 2, "avatar-placeholder"));

  Json& overlay = add(frame, element("AXGroup", {"tile-overlay", "bottom-bar"}));
  Json& plate = add(overlay, element("AXGroup", {"name-plate", "zWGUib"}));
  add(plate, wrapped(staticText(index == 0 ? name + " (You)" : spacedName(index)), 3, "name-text"));
  Json& indicator =
      add(overlay,
          element("AXGroup", {"speaking-indicator", index == kMeetSpeaker ? "kssMZb" : "silent"}));
  for (int bar = 0; bar < 3; ++bar) {
    add(indicator, wrapped(element("AXGroup", {"bar-fill"}), 1, "indicator-bar"));
  }
  Json& status = add(overlay, element("AXGroup", {"tile-status"}));
  add(status, described("AXImage", index % 3 == 0 ? "Microphone off" : "Microphone on"));
  add(status, staticText(index % 11 == 0 ? "Hand raised" : ""));

  Json& controls = add(frame, element("AXGroup", {"tile-controls"}));
  for (const char* action : {"More options for ", "Pin ", "Mute "}) {
    add(controls, wrapped(described("AXButton", action + name), 1, "control-wrap"));
  }
  Json& menu = add(controls, element("AXGroup", {"tile-menu"}));
  Json& items = add(menu, element("AXList"));
  for (const char* item :
       {"Pin to main screen", "Remove from call", "Mute for everyone", "Send a private message"}) {
    Json menuItem = element("AXMenuItem");
    menuItem["title"] = item;
    add(items, std::move(menuItem));
  }
  return wrapped(std::move(tileGroup), 5, "grid-cell");
}

Json participantRow(int index) {
  std::string name = personName(index);
  Json row = element("AXGroup", {"participant-row"});
  add(row, wrapped(described("AXImage", name), 2, "avatar"));
  Json& texts = add(row, element("AXGroup", {"row-text"}));
  add(texts, staticText(name));
  add(texts, staticText(index == 0 ? "(You)" : index == 1 ? "Meeting host" : "Attendee"));
  Json& actions = add(row, element("AXGroup", {"row-actions"}));
  add(actions, wrapped(described("AXButton", "Mute " + name), 1, "action-wrap"));
  add(actions, wrapped(described("AXButton", "More actions for " + name), 1, "action-wrap"));
  add(row, described("AXImage", index % 3 == 0 ? "Microphone off" : "Microphone on"));
  return row;
}

Json chatMessage(int index, const char* messageClass) {
  Json message = element("AXGroup", {messageClass});
  add(message, staticText(personName(index * 7)));
  std::string time = "10:" + std::string(index % 60 < 10 ? "0" : "") + std::to_string(index % 60);
  add(message, staticText(time));
  Json& body = add(message, element("AXGroup", {"message-body"}));
  add(body, staticText(std::string(kChatTexts[static_cast<size_t>(index) % kChatTexts.size()])));
  return message;
}

Json callControls() {
  Json bar = element("AXGroup", {"call-controls"});
  for (const char* name : {"Turn off microphone", "Turn off camera", "Turn on captions",
                           "Raise hand", "Present now", "More options", "Leave call"}) {
    add(bar, described("AXButton", name));
  }
  return bar;
}

Json sidePanel(const char* kind, std::string heading) {
  Json panel = element("AXGroup", {"side-panel", kind});
  Json title = element("AXHeading");
  title["title"] = std::move(heading);
  add(panel, std::move(title));
  return panel;
}

// The whole Meet page, with enough chat messages that it holds at least `elements` nodes.
Json fullMeetWindow(int elements) {
  Json window = element("AXWindow");
  window["title"] = "Meet - abc-defg-hij - Google Chrome";
  add(window, browserControls());

  Json webArea = element("AXWebArea");
  webArea["title"] = "Meet - abc-defg-hij";
  webArea["url"] = "https://meet.google.com/abc-defg-hij";
  Json& stage = add(webArea, element("AXGroup", {"call-stage"}));
  for (int i = 0; i < kGalleryTiles; ++i)
    add(stage, meetTile(i));
  add(webArea, callControls());
  Json& people = add(webArea, sidePanel("people", "People"));
  Json& peopleList = add(people, element("AXList"));
  for (int i = 0; i < kParticipants; ++i)
    add(peopleList, participantRow(i));
  Json& chat = add(webArea, sidePanel("chat", "In-call messages"));
  Json& chatList = add(chat, element("AXList"));
  for (int i = 0; i < elements / 5 + 1; ++i)
    add(chatList, chatMessage(i, "chat-message"));

  Json scrollArea = element("AXScrollArea");
  add(scrollArea, std::move(webArea));
  Json content = element("AXGroup");
  add(content, std::move(scrollArea));
  add(window, std::move(content));
  return window;
}

std::string familyName(int index) {
  return std::string(kFamilyNames[static_cast<size_t>(index / 3 + index) % kFamilyNames.size()]);
}

std::string givenName(int index) {
  return std::string(kGivenNames[static_cast<size_t>(index) % kGivenNames.size()]);
}

// A Teams tile: a menu item whose description lists the name and status, holding the
// video element, the speaking frame when speaking, and the name label. Remote tiles
// vary as the client shows them: badges after the name, and tiles without a label
// whose name only the description ("Surname, Given names, ...") gives.
Json teamsTile(int index) {
  std::string name = personName(index);
  const bool own = index == 0;
  const bool labelled = own || index % 6 != 5;
  std::string description;
  if (own) {
    description = name + ", Myself video, Has context menu";
  } else if (!labelled) {
    description =
        familyName(index) + ", " + givenName(index) + ", muted, Context menu is available";
  } else {
    description = name + (index % 3 == 0 ? ", unmuted" : ", muted");
    // Some client versions announce the context menu, others leave it out.
    if (index % 2 == 0) description += ", Has context menu";
  }
  Json tileItem = element("AXMenuItem", {"fui-Primitive", "stage-tile"});
  tileItem["description"] = std::move(description);

  Json& container = add(tileItem, element("AXGroup", {"tile-video-container"}));
  Json video = element("AXGroup", {own ? "vdi-dynamic-occlusion" : "vdi-occlusion"});
  add(video, described("AXImage", "Video of " + name));
  add(container, wrapped(std::move(video), 3, "video-stream"));
  add(tileItem,
      element("AXGroup", {index == kTeamsSpeaker ? "vdi-frame-occlusion" : "tile-frame"}));

  Json& footer = add(tileItem, element("AXGroup", {"tile-footer"}));
  if (labelled) {
    std::string label = name;
    if (own) label += " (You)";
    if (!own && index % 6 == 1) label += " (External)";
    if (!own && index % 6 == 3) label += " (Guest)";
    Json& nameLabel = add(footer, element("AXGroup", {"lpcCommonWeb-hoverTarget", "name-label"}));
    add(nameLabel, wrapped(staticText(label), 2, "fui-Text"));
  }
  add(footer, described("AXImage", index % 3 == 0 ? "Unmuted" : "Muted"));
  add(footer, described("AXButton", "More options"));
  Json& reactions = add(tileItem, element("AXGroup", {"tile-reactions"}));
  add(reactions, described("AXImage", index % 11 == 0 ? "Raised hand" : "No reaction"));
  return wrapped(std::move(tileItem), 4, "fui-Flex");
}

Json teamsRosterRow(int index) {
  std::string name = personName(index);
  Json row = element("AXRow", {"roster-row"});
  add(row, wrapped(described("AXImage", "Profile picture of " + name), 1, "avatar"));
  Json& texts = add(row, element("AXGroup", {"roster-text"}));
  add(texts, staticText(name));
  add(texts, staticText(index == 0 ? "Organizer" : index % 9 == 4 ? "External" : ""));
  add(row, described("AXImage", index % 3 == 0 ? "Unmuted" : "Muted"));
  add(row, described("AXButton", "More options for " + name));
  return row;
}

Json teamsLeftRail() {
  Json rail = element("AXGroup", {"app-bar"});
  Json& list = add(rail, element("AXList"));
  for (const char* app :
       {"Activity", "Chat", "Teams", "Calendar", "Calls", "OneDrive", "Apps", "Help"}) {
    add(list, wrapped(described("AXButton", app), 1, "app-bar-item"));
  }
  return rail;
}

Json teamsCallHeader() {
  Json header = element("AXToolbar", {"call-header"});
  add(header, staticText("42:17"));
  for (const char* name : {"Chat", "People", "Raise", "React", "View", "Rooms", "Apps", "More",
                           "Camera", "Mic", "Share", "Leave"}) {
    add(header, wrapped(described("AXButton", name), 1, "header-item"));
  }
  return header;
}

// The whole Teams window, with enough chat messages that it holds at least `elements`
// nodes.
Json fullTeamsWindow(int elements) {
  Json window = element("AXWindow");
  window["title"] = "Weekly product sync | Microsoft Teams";
  Json titleBar = element("AXGroup");
  for (const char* name :
       {"Back", "Forward", "Settings and more", "Profile picture of Alice Smith"})
    add(titleBar, described("AXButton", name));
  Json search = element("AXTextField");
  search["description"] = "Search";
  add(titleBar, std::move(search));
  add(window, std::move(titleBar));

  Json webArea = element("AXWebArea");
  webArea["title"] = "Microsoft Teams";
  webArea["url"] = "https://teams.microsoft.com/v2/";
  Json& layout = add(webArea, element("AXGroup", {"app-layout"}));
  add(layout, teamsLeftRail());
  Json& callScreen = add(layout, element("AXGroup", {"call-screen"}));
  add(callScreen, teamsCallHeader());
  Json& stage = add(callScreen, element("AXGroup", {"fui-Primitive", "calling-stage"}));
  Json& gallery = add(stage, element("AXList", {"gallery"}));
  for (int i = 0; i < kGalleryTiles; ++i)
    add(gallery, teamsTile(i));
  Json& roster = add(callScreen, sidePanel("roster", "Participants"));
  Json& rosterList = add(roster, element("AXList"));
  for (int i = 0; i < kParticipants; ++i)
    add(rosterList, teamsRosterRow(i));
  Json& chat = add(callScreen, sidePanel("chat", "Meeting chat"));
  Json& chatList = add(chat, element("AXList"));
  for (int i = 0; i < elements / 5 + 1; ++i)
    add(chatList, chatMessage(i, "message-item"));

  Json content = element("AXGroup");
  add(content, std::move(webArea));
  add(window, std::move(content));
  return window;
}

// A Zoom tile: a tab group whose label names the participant with role words and the
// audio state, sized as the gallery lays it out. The user's own tile is marked "me",
// the current speaker "Active speaker".
Json zoomTile(int index) {
  std::string name = personName(index);
  std::string label = name;
  if (index == 0) {
    label += " (Host, me)";
  } else if (index % 8 == 3) {
    label += " (Co-host)";
  } else if (index % 8 == 5) {
    label += " (she/her)";
  } else if (index % 8 == 6) {
    label += " (Guest)";
  }
  label += index % 3 == 0 || index == kZoomSpeaker ? ", Computer audio unmuted"
                                                   : ", Computer audio muted";
  if (index == kZoomSpeaker) label += ", Active speaker";
  Json tileGroup = described("AXTabGroup", std::move(label));
  tileGroup["size"] = Json::array({182, 102});
  add(tileGroup, described("AXImage", "Video of " + name));
  add(tileGroup, staticText(name));
  add(tileGroup, described("AXImage", index % 3 == 0 ? "Microphone on" : "Microphone muted"));
  add(tileGroup, described("AXButton", "More options for " + name));
  return tileGroup;
}

Json zoomParticipantRow(int index) {
  std::string name = personName(index);
  Json row = element("AXRow");
  Json& cell = add(row, element("AXCell"));
  add(cell, described("AXImage", name));
  add(cell, staticText(index == 0 ? name + " (Host, me)" : name));
  add(cell, described("AXImage", index % 3 == 0 ? "Audio unmuted" : "Audio muted"));
  add(cell, described("AXImage", index % 4 == 0 ? "Video on" : "Video off"));
  add(cell, described("AXButton", "More options for " + name));
  return row;
}

Json zoomControls() {
  Json bar = element("AXGroup");
  for (const char* name : {"Mute", "Stop Video", "Security", "Participants", "Chat", "Share Screen",
                           "Record", "Reactions", "Apps", "More", "End"}) {
    add(bar, described("AXButton", name));
  }
  return bar;
}

// The whole Zoom meeting window, with enough chat messages that it holds at least
// `elements` nodes.
Json fullZoomWindow(int elements) {
  Json window = element("AXWindow");
  window["title"] = "Zoom Meeting";
  Json topBar = element("AXGroup");
  add(topBar, described("AXButton", "Meeting information"));
  add(topBar, staticText("Zoom Meeting"));
  add(topBar, described("AXButton", "View"));
  add(topBar, described("AXButton", "Enter full screen"));
  add(window, std::move(topBar));

  Json& content = add(window, element("AXGroup"));
  Json galleryView = described("AXTabGroup", "Gallery View");
  galleryView["size"] = Json::array({1280, 720});
  Json page = element("AXGroup");
  for (int row = 0; row < 7; ++row) {
    Json& line = add(page, element("AXGroup"));
    for (int column = 0; column < 7; ++column)
      add(line, zoomTile(row * 7 + column));
  }
  add(galleryView, wrapped(std::move(page), 2, "gallery"));
  add(content, std::move(galleryView));
  add(content, zoomControls());

  Json& participants = add(content, element("AXGroup"));
  add(participants, staticText("Participants (300)"));
  Json& table = add(participants, element("AXTable"));
  for (int i = 0; i < kParticipants; ++i)
    add(table, zoomParticipantRow(i));

  Json& chat = add(content, element("AXGroup"));
  add(chat, staticText("Meeting chat"));
  Json& chatList = add(chat, element("AXList"));
  for (int i = 0; i < elements / 5 + 1; ++i)
    add(chatList, chatMessage(i, "message-item"));
  return window;
}

Json fullWindow(MeetingWindow kind, int elements) {
  switch (kind) {
    case MeetingWindow::meet:
      return fullMeetWindow(elements);
    case MeetingWindow::teams:
      return fullTeamsWindow(elements);
    case MeetingWindow::zoom:
      return fullZoomWindow(elements);
  }
  return fullMeetWindow(elements);
}

// The first `left` nodes of `node` in pre-order; what a budgeted walk would keep.
Json firstInPreOrder(const Json& node, int& left) {
  Json copy = Json::object();
  for (const auto& [key, value] : node.items()) {
    if (key != "children") copy[key] = value;
  }
  --left;
  auto children = node.find("children");
  if (children != node.end()) {
    Json kept = Json::array();
    for (const Json& child : *children) {
      if (left <= 0) break;
      kept.push_back(firstInPreOrder(child, left));
    }
    if (!kept.empty()) copy["children"] = std::move(kept);
  }
  return copy;
}

}  // namespace

nlohmann::ordered_json meetingWindowTree(MeetingWindow kind, int elements) {
  int left = std::max(elements, 1);
  return firstInPreOrder(fullWindow(kind, left), left);
}

int countNodes(const nlohmann::ordered_json& tree) {
  int count = 1;
  auto children = tree.find("children");
  if (children != tree.end()) {
    for (const Json& child : *children)
      count += countNodes(child);
  }
  return count;
}

namespace {

simdesk::SimApplication application(int32_t pid, const char* bundleIdentifier, const char* name,
                                    simdesk::SimWindow window) {
  simdesk::SimApplication app;
  app.pid = pid;
  app.bundleIdentifier = bundleIdentifier;
  app.name = name;
  app.bundlePath = std::string("/Applications/") + name + ".app";
  app.executablePath = *app.bundlePath + "/Contents/MacOS/" + name;
  app.launchTime = 1700000000 + pid;
  app.windows.push_back(std::move(window));
  return app;
}

simdesk::SimApplication chromeApplication(int elements) {
  simdesk::SimWindow window;
  window.frame = Rect{0, 25, 1440, 875};
  window.tree = meetingWindowTree(MeetingWindow::meet, elements);
  simdesk::SimApplication chrome =
      application(kChromePid, kChromeBundleIdentifier, "Google Chrome", std::move(window));
  chrome.active = true;
  return chrome;
}

}  // namespace

simdesk::DesktopDescription meetingDesktop(int elements) {
  simdesk::DesktopDescription desktop;
  desktop.accessibilityCallCost = 0;
  desktop.applications.push_back(chromeApplication(elements));
  return desktop;
}

simdesk::DesktopDescription threeAppDesktop(int elements) {
  simdesk::DesktopDescription desktop = meetingDesktop(elements);
  simdesk::SimWindow teams;
  teams.frame = Rect{1440, 25, 1280, 800};
  teams.tree = meetingWindowTree(MeetingWindow::teams, elements);
  desktop.applications.push_back(
      application(kTeamsPid, kTeamsBundleIdentifier, "Microsoft Teams", std::move(teams)));
  simdesk::SimWindow zoom;
  zoom.frame = Rect{0, 925, 1280, 760};
  zoom.tree = meetingWindowTree(MeetingWindow::zoom, elements);
  desktop.applications.push_back(
      application(kZoomPid, kZoomBundleIdentifier, "zoom.us", std::move(zoom)));
  return desktop;
}

bool writeDesktop(const std::string& directory, const simdesk::DesktopDescription& desktop) {
  return simdesk::createEmptyDesktop(directory) && simdesk::saveDesktop(directory, desktop);
}

}  // namespace mervanto::bench
