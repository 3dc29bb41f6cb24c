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
    bool webContent = *app == MeetingApp::meet || *app == MeetingApp::teams;
    if (webContent && webAccessibility) webAccessibility->prepare(application, *app);
    std::vector<AXElement> windows =
        AX::windows(AX::application(services.accessibility, application.pid));
    // The wait is for the web content of its windows: an application without any (a
    // browser that is not on the accessibility bus) has nothing to wait for.
    if (webContent && !windows.empty()) services.clock.sleepFor(limits.webContentWait);
    AXBudget budget(limits.nodesPerApplication, services.clock.now() + limits.secondsPerApplication,
                    services.clock);
    MeetingReader* reader = readers.forApp(*app);
    NodePredicate prune = AX::never;
    if (*app == MeetingApp::meet && reader) {
      prune = [reader](const AXNode& node) { return reader->prune(node); };
    }
    NodePredicate sized = AX::never;
    if (*app == MeetingApp::zoom) sized = [](const AXNode&) { return true; };

    // Several processes of one application id (two browser profiles, say) share its
    // array, in the order they are listed, as a poll reads their windows together.
    nlohmann::json& snapshots = trees[*application.bundleIdentifier];
    if (!snapshots.is_array()) snapshots = nlohmann::json::array();
    for (const auto& window : windows) {
      if (auto root = AX::snapshot(window, budget, 0, prune, sized)) {
        snapshots.push_back(nodeJson(*root));
      }
    }
  }
  nlohmann::json document(trees);
  return document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace mervanto
