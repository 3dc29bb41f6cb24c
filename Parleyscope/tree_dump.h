// The tree dump: every window of every running meeting application of the chosen
// apps, snapshotted once with generous limits, as one JSON document.
#pragma once

#include <string>

#include "Parleyscope/ax_node.h"
#include "Parleyscope/meeting_window_reader.h"
#include "nlohmann/json_fwd.hpp"

namespace mervanto {

// The JSON form of a node: every string member and "classes" and "children" always
// present, "size" only when the node has one.
nlohmann::json nodeJson(const AXNode& node);

struct TreeDumpLimits {
  int64_t nodesPerApplication = 50000;
  double secondsPerApplication = 10.0;
  // Time given to a browser to build its web content's tree after it was switched on.
  double webContentWait = 1.0;
};

// The dump document, pretty-printed with sorted keys and no final newline: bundle
// identifier to the snapshots of the windows of every running application with that
// identifier, application by application in the workspace's order, each one's windows
// in its own order. A browser or Teams is given `webContentWait` after its web
// content was switched on, when it has a window.
std::string dumpTrees(const MeetingAppSet& apps, MonitorServices services,
                      const MeetingReaders& readers, WebAccessibilityPreparer* webAccessibility,
                      const TreeDumpLimits& limits = {});

}  // namespace mervanto
