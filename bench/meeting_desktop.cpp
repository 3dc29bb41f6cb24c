// Generates the benchmark desktop: a deterministic video call window tree of an
// exact size, wrapped in a one-application simulated desktop.
#include "bench/meeting_desktop.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>
#include <vector>

namespace mervanto::bench {

namespace {

using Json = nlohmann::ordered_json;

// Gallery view shows at most this many tiles; the participant list shows everyone.
constexpr int kTiles = 49;
constexpr int kParticipants = 300;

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

Json tile(int index) {
  std::string name = personName(index);
  Json tileGroup =
      element("AXGroup", {kTileClass, "tile-layout", index % 2 == 0 ? "tile-even" : "tile-odd"});
  Json& frame = add(tileGroup, element("AXGroup", {"tile-frame"}));

  Json& media = add(frame, element("AXGroup", {"tile-media"}));
  add(media, wrapped(described("AXImage", "Camera of " + name), 4, "video-layer"));
  add(media, wrapped(described("AXImage", name), 2, "avatar-placeholder"));

  Json& overlay = add(frame, element("AXGroup", {"tile-overlay", "bottom-bar"}));
  Json& plate = add(overlay, element("AXGroup", {"name-plate"}));
  add(plate, wrapped(staticText(spacedName(index)), 3, "name-text"));
  Json& indicator = add(
      overlay, element("AXGroup", {"speaking-indicator", index % 5 == 0 ? "speaking" : "silent"}));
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

Json chatMessage(int index) {
  Json message = element("AXGroup", {"chat-message"});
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

// The whole page, with enough chat messages that it holds at least `elements` nodes.
Json fullWindow(int elements) {
  Json window = element("AXWindow");
  window["title"] = "Meet - abc-defg-hij - Google Chrome";
  add(window, browserControls());

  Json webArea = element("AXWebArea");
  webArea["title"] = "Meet - abc-defg-hij";
  webArea["url"] = "https://meet.google.com/abc-defg-hij";
  Json& stage = add(webArea, element("AXGroup", {"call-stage"}));
  for (int i = 0; i < kTiles; ++i)
    add(stage, tile(i));
  add(webArea, callControls());
  Json& people = add(webArea, sidePanel("people", "People"));
  Json& peopleList = add(people, element("AXList"));
  for (int i = 0; i < kParticipants; ++i)
    add(peopleList, participantRow(i));
  Json& chat = add(webArea, sidePanel("chat", "In-call messages"));
  Json& chatList = add(chat, element("AXList"));
  for (int i = 0; i < elements / 5 + 1; ++i)
    add(chatList, chatMessage(i));

  Json scrollArea = element("AXScrollArea");
  add(scrollArea, std::move(webArea));
  Json content = element("AXGroup");
  add(content, std::move(scrollArea));
  add(window, std::move(content));
  return window;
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

nlohmann::ordered_json meetingWindowTree(int elements) {
  int left = std::max(elements, 1);
  return firstInPreOrder(fullWindow(left), left);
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

simdesk::DesktopDescription meetingDesktop(int elements) {
  simdesk::SimWindow window;
  window.frame = Rect{0, 25, 1440, 875};
  window.tree = meetingWindowTree(elements);

  simdesk::SimApplication chrome;
  chrome.pid = kChromePid;
  chrome.bundleIdentifier = kChromeBundleIdentifier;
  chrome.name = "Google Chrome";
  chrome.bundlePath = "/Applications/Google Chrome.app";
  chrome.executablePath = "/Applications/Google Chrome.app/Contents/MacOS/Google Chrome";
  chrome.launchTime = 1700000000;
  chrome.active = true;
  chrome.windows.push_back(std::move(window));

  simdesk::DesktopDescription desktop;
  desktop.accessibilityCallCost = 0;
  desktop.applications.push_back(std::move(chrome));
  return desktop;
}

bool writeMeetingDesktop(const std::string& directory, int elements) {
  return simdesk::createEmptyDesktop(directory) &&
         simdesk::saveDesktop(directory, meetingDesktop(elements));
}

}  // namespace mervanto::bench
