// Loading a desktop into its flat in-memory form.
#include "platform/simdesk/desktop_model.h"

#include <limits>

#include "platform/json_depth.h"

namespace mervanto::simdesk {

void ModelNode::setAttribute(NodeAttribute attribute, AXValue value) {
  auto bit = static_cast<uint16_t>(1u << static_cast<unsigned>(attribute));
  auto at = static_cast<std::ptrdiff_t>(std::popcount(static_cast<unsigned>(present & (bit - 1))));
  if (present & bit) {
    values[static_cast<size_t>(at)] = std::move(value);
  } else {
    values.insert(values.begin() + at, std::move(value));
    present = static_cast<uint16_t>(present | bit);
  }
}

namespace {

using Json = nlohmann::ordered_json;

// Converts one node and its subtree, without recursion: the nodes are numbered in
// depth-first order (a node before its children), and the location of a bad member
// is only spelt out when there is one.
class TreeBuilder {
 public:
  TreeBuilder(std::vector<ModelNode>* nodes, std::string* error) : nodes_(nodes), error_(error) {}

  std::optional<uint32_t> add(const Json& root) {
    // One entry per node whose children are being added, root first.
    struct Level {
      uint32_t self;
      const Json* children;
      size_t next = 0;  // the child being (or next to be) added
      std::vector<uint32_t> ids;
    };
    std::vector<Level> levels;
    auto failedAt = [&](const std::string& member, const std::string& what) -> std::nullopt_t {
      if (error_) {
        std::string where = "tree";
        for (const Level& level : levels)
          where += ".children[" + std::to_string(level.next - 1) + "]";
        *error_ = where + member + ": " + what;
      }
      return std::nullopt;
    };
    auto enter = [&](const Json& json) -> std::optional<uint32_t> {
      const Json* children = nullptr;
      auto self = node(json, &children);
      if (!self) return failedAt(failedMember_, failure_);
      if (children) {
        levels.push_back(Level{*self, children, 0, {}});
        levels.back().ids.reserve(children->size());
      }
      return self;
    };

    auto top = enter(root);
    if (!top) return std::nullopt;
    while (!levels.empty()) {
      Level& level = levels.back();
      if (level.next == level.children->size()) {
        // Taken by index: adding the children may have moved the table.
        (*nodes_)[level.self].children = std::move(level.ids);
        levels.pop_back();
        continue;
      }
      const Json& child = (*level.children)[level.next++];
      if (levels.size() >= kMaxTreeDepth) {
        if (error_) {
          *error_ = "tree: nodes nest deeper than " + std::to_string(kMaxTreeDepth) + " levels";
        }
        return std::nullopt;
      }
      size_t parent = levels.size() - 1;
      auto id = enter(child);
      if (!id) return std::nullopt;
      // By index: entering the child may have added its level and moved `level`.
      levels[parent].ids.push_back(*id);
    }
    return top;
  }

 private:
  // Adds one node without its children; *children is set to its children when it
  // has any member "children". On a bad member answers nothing, with failedMember_
  // and failure_ set.
  std::optional<uint32_t> node(const Json& json, const Json** children) {
    if (!json.is_object()) return failed("", "must be an object");
    if (nodes_->size() >= std::numeric_limits<uint32_t>::max()) return failed("", "too many");
    auto self = static_cast<uint32_t>(nodes_->size());
    nodes_->emplace_back();
    ModelNode& node = (*nodes_)[self];
    static constexpr std::pair<const char*, NodeAttribute> kStrings[] = {
        {"role", NodeAttribute::kRole},   {"subrole", NodeAttribute::kSubrole},
        {"title", NodeAttribute::kTitle}, {"description", NodeAttribute::kDescription},
        {"value", NodeAttribute::kValue}, {"identifier", NodeAttribute::kIdentifier},
    };
    for (const auto& [key, attribute] : kStrings) {
      auto it = json.find(key);
      if (it == json.end() || it->is_null()) continue;
      if (!it->is_string()) return failed(std::string(".") + key, "must be a string");
      node.setAttribute(attribute, AXValue(it->get<std::string>()));
    }
    if (auto it = json.find("valueNumber"); it != json.end() && !it->is_null()) {
      if (!it->is_number()) return failed(".valueNumber", "must be a number");
      node.setAttribute(NodeAttribute::kValue, AXValue(it->get<double>()));
    }
    if (auto it = json.find("url"); it != json.end() && !it->is_null()) {
      if (!it->is_string()) return failed(".url", "must be a string");
      node.setAttribute(NodeAttribute::kUrl, AXValue(AXUrl{it->get<std::string>()}));
    }
    if (auto it = json.find("classes"); it != json.end() && !it->is_null()) {
      if (!it->is_array()) return failed(".classes", "must be an array of strings");
      AXList classes;
      for (const Json& item : *it) {
        if (!item.is_string()) return failed(".classes", "must be an array of strings");
        classes.emplace_back(item.get<std::string>());
      }
      node.setAttribute(NodeAttribute::kClassList, AXValue(std::move(classes)));
    }
    if (auto it = json.find("size"); it != json.end() && !it->is_null()) {
      if (!it->is_array() || it->size() != 2 || !(*it)[0].is_number() || !(*it)[1].is_number()) {
        return failed(".size", "must be [width, height]");
      }
      node.setAttribute(NodeAttribute::kSize,
                        AXValue(Size{(*it)[0].get<double>(), (*it)[1].get<double>()}));
    }
    if (auto it = json.find("fault"); it != json.end() && !it->is_null()) {
      if (!it->is_object()) return failed(".fault", "must be an object");
      SimFault fault;
      if (auto e = it->find("error"); e != it->end() && !e->is_null()) {
        if (!e->is_number_integer()) return failed(".fault.error", "must be an integer");
        fault.error = e->get<int32_t>();
      }
      if (auto d = it->find("delay"); d != it->end() && !d->is_null()) {
        if (!d->is_number() || d->get<double>() < 0) {
          return failed(".fault.delay", "must be a number of seconds");
        }
        fault.delay = d->get<double>();
      }
      node.fault = fault;
    }
    const AXValue* role = node.attribute(NodeAttribute::kRole);
    node.webArea = role && role->string() && *role->string() == "AXWebArea";
    node.values.shrink_to_fit();
    auto it = json.find("children");
    if (it != json.end() && !it->is_null()) {
      if (!it->is_array()) return failed(".children", "must be an array");
      *children = &*it;
    }
    return self;
  }

  std::nullopt_t failed(std::string member, const char* what) {
    failedMember_ = std::move(member);
    failure_ = what;
    return std::nullopt;
  }

  std::vector<ModelNode>* nodes_;
  std::string* error_;
  // Where in the node the last failure was (e.g. ".fault.delay"), and what it was.
  std::string failedMember_;
  std::string failure_;
};

// A tree file name must stay inside the desktop directory.
bool isInsideName(const std::string& name) {
  if (name.empty() || name.front() == '/') return false;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    if (name.compare(start, end - start, "..") == 0 && end - start == 2) return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

const ModelApplication* DesktopModel::application(int32_t pid) const {
  const ModelApplication* terminated = nullptr;
  for (const ModelApplication& app : applications) {
    if (app.info.pid != pid) continue;
    if (!app.info.terminated) return &app;
    if (!terminated) terminated = &app;
  }
  return terminated;
}

std::optional<uint32_t> appendTree(const Json& tree, std::vector<ModelNode>* nodes,
                                   std::string* error) {
  return TreeBuilder(nodes, error).add(tree);
}

std::optional<DesktopModel> buildDesktopModel(const DesktopDescription& desktop,
                                              const std::string& directory, StampedFiles* read,
                                              std::string* error) {
  DesktopModel model;
  model.accessibilityCallCost = desktop.accessibilityCallCost;
  model.windowListUnavailable = desktop.windowListUnavailable;
  model.otherWindows = desktop.otherWindows;
  model.applications.reserve(desktop.applications.size());
  for (size_t a = 0; a < desktop.applications.size(); ++a) {
    const SimApplication& source = desktop.applications[a];
    ModelApplication app;
    app.info = source;
    app.info.windows.clear();
    for (size_t w = 0; w < source.windows.size(); ++w) {
      const SimWindow& window = source.windows[w];
      std::string where =
          "applications[" + std::to_string(a) + "].windows[" + std::to_string(w) + "]";
      Json fileTree;
      const Json* tree = window.tree ? &*window.tree : nullptr;
      if (!tree && window.treeFile) {
        if (!isInsideName(*window.treeFile)) {
          if (error) *error = where + ".treeFile: must be a relative path inside the desktop";
          return std::nullopt;
        }
        std::string path = joinPath(directory, *window.treeFile);
        if (read) read->emplace_back(path, fileStamp(path));
        ReadFailure failure = ReadFailure::kNone;
        auto text = readRegularFile(path, kDesktopFileLimit, &failure);
        if (!text) {
          if (error) {
            *error = where + ".treeFile: " +
                     (failure == ReadFailure::kTooLarge
                          ? path + " is larger than " + std::to_string(kDesktopFileLimit) + " bytes"
                          : "cannot read " + path);
          }
          return std::nullopt;
        }
        if (!jsonNestingWithin(*text)) {
          if (error) *error = where + ".treeFile: " + path + " nests deeper than the JSON limit";
          return std::nullopt;
        }
        fileTree = Json::parse(*text, nullptr, /*allow_exceptions=*/false);
        if (fileTree.is_discarded()) {
          if (error) *error = where + ".treeFile: " + path + " is not valid JSON";
          return std::nullopt;
        }
        tree = &fileTree;
      }
      Json bare = Json{{"role", "AXWindow"}};
      std::string treeError;
      auto root = appendTree(tree ? *tree : bare, &app.nodes, &treeError);
      if (!root) {
        if (error) *error = where + "." + treeError;
        return std::nullopt;
      }
      app.nodes[*root].window = static_cast<int32_t>(w);
      app.windows.push_back(ModelWindow{*root, window.minimized, window.frame, window.layer,
                                        window.onScreen, window.windowServerBounds});
    }
    model.applications.push_back(std::move(app));
  }
  return model;
}

std::optional<DesktopModel> loadDesktopModel(const std::string& directory, StampedFiles* read,
                                             std::string* error) {
  std::string path = joinPath(directory, kDesktopFile);
  if (read) read->emplace_back(path, fileStamp(path));
  auto desktop = loadDesktop(directory, error);
  if (!desktop) return std::nullopt;
  return buildDesktopModel(*desktop, directory, read, error);
}

}  // namespace mervanto::simdesk
