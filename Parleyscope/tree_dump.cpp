// The tree dump.
#include "Parleyscope/tree_dump.h"

#include <map>
#include <vector>

#include <nlohmann/json.hpp>

#include "Parleyscope/ax.h"

namespace mervanto {

nlohmann::json nodeJson(const AXNode& node) {
  nlohmann::json children = nlohmann::json::array();
  for (const auto& child : node.children)
    children.push_back(nodeJson(child));
  nlohmann::json object = {{"role", node.role},
                           {"subrole", node.subrole},
                           {"title", node.title},
                           {"description", node.description},
                           {"value", node.value},
                           {"identifier", node.identifier},
                           {"url", node.url},
                           {"classes", node.classes},
                           {"children", std::move(children)}};
  if (node.size) object["size"] = {node.size->width, node.size->height};
  return object;
}

std::string dumpTrees(const MeetingAppSet& apps, MonitorServices services,
                      const MeetingReaders& readers, WebAccessibilityPreparer* webAccessibility,
                      const TreeDumpLimits& limits) {
  std::map<std::string, nlohmann::json> trees;
  for (const auto& application : services.workspace.runningApplications()) {
    if (!application.bundleIdentifier) continue;
    auto app = meetingAppForBundleIdentifier(*application.bundleIdentifier);
    if (!app || !apps.count(*app)) continue;
    if (*app == MeetingApp::meet || *app == MeetingApp::teams) {
      if (webAccessibility) webAccessibility->prepare(application, *app);
      services.clock.sleepFor(limits.webContentWait);
    }
    AXBudget budget(limits.nodesPerApplication, services.clock.now() + limits.secondsPerApplication,
                    services.clock);
    MeetingReader* reader = readers.forApp(*app);
    NodePredicate prune = AX::never;
    if (*app == MeetingApp::meet && reader) {
      prune = [reader](const AXNode& node) { return reader->prune(node); };
    }
    NodePredicate sized = AX::never;
    if (*app == MeetingApp::zoom) sized = [](const AXNode&) { return true; };

    nlohmann::json windows = nlohmann::json::array();
    auto element = AX::application(services.accessibility, application.pid);
    for (const auto& window : AX::windows(element)) {
      if (auto root = AX::snapshot(window, budget, 0, prune, sized)) {
        windows.push_back(nodeJson(*root));
      }
    }
    trees[*application.bundleIdentifier] = std::move(windows);
  }
  nlohmann::json document(trees);
  return document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace mervanto
