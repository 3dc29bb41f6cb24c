// Loading a desktop into its flat in-memory form.
#include "platform/simdesk/desktop_model.h"

#include <limits>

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

// Converts one node and its subtree; answers false with *error set on a bad member.
class TreeBuilder {
 public:
  TreeBuilder(std::vector<ModelNode>* nodes, std::string* error) : nodes_(nodes), error_(error) {}

  std::optional<uint32_t> add(const Json& json, const std::string& where) {
    if (!json.is_object()) return failed(where, "must be an object");
    if (nodes_->size() >= std::numeric_limits<uint32_t>::max()) return failed(where, "too many");
    auto self = static_cast<uint32_t>(nodes_->size());
    nodes_->emplace_back();
    {
      ModelNode& node = (*nodes_)[self];
      static constexpr std::pair<const char*, NodeAttribute> kStrings[] = {
          {"role", NodeAttribute::kRole},   {"subrole", NodeAttribute::kSubrole},
          {"title", NodeAttribute::kTitle}, {"description", NodeAttribute::kDescription},
          {"value", NodeAttribute::kValue}, {"identifier", NodeAttribute::kIdentifier},
      };
      for (const auto& [key, attribute] : kStrings) {
        auto it = json.find(key);
        if (it == json.end() || it->is_null()) continue;
        if (!it->is_string()) return failed(where + "." + key, "must be a string");
        node.setAttribute(attribute, AXValue(it->get<std::string>()));
      }
      if (auto it = json.find("valueNumber"); it != json.end() && !it->is_null()) {
        if (!it->is_number()) return failed(where + ".valueNumber", "must be a number");
        node.setAttribute(NodeAttribute::kValue, AXValue(it->get<double>()));
      }
      if (auto it = json.find("url"); it != json.end() && !it->is_null()) {
        if (!it->is_string()) return failed(where + ".url", "must be a string");
        node.setAttribute(NodeAttribute::kUrl, AXValue(AXUrl{it->get<std::string>()}));
      }
      if (auto it = json.find("classes"); it != json.end() && !it->is_null()) {
        if (!it->is_array()) return failed(where + ".classes", "must be an array of strings");
        AXList classes;
        for (const Json& item : *it) {
          if (!item.is_string()) return failed(where + ".classes", "must be an array of strings");
          classes.emplace_back(item.get<std::string>());
        }
        node.setAttribute(NodeAttribute::kClassList, AXValue(std::move(classes)));
      }
      if (auto it = json.find("size"); it != json.end() && !it->is_null()) {
        if (!it->is_array() || it->size() != 2 || !(*it)[0].is_number() || !(*it)[1].is_number()) {
          return failed(where + ".size", "must be [width, height]");
        }
        node.setAttribute(NodeAttribute::kSize,
                          AXValue(Size{(*it)[0].get<double>(), (*it)[1].get<double>()}));
      }
      if (auto it = json.find("fault"); it != json.end() && !it->is_null()) {
        if (!it->is_object()) return failed(where + ".fault", "must be an object");
        SimFault fault;
        if (auto e = it->find("error"); e != it->end() && !e->is_null()) {
          if (!e->is_number_integer()) return failed(where + ".fault.error", "must be an integer");
          fault.error = e->get<int32_t>();
        }
        if (auto d = it->find("delay"); d != it->end() && !d->is_null()) {
          if (!d->is_number() || d->get<double>() < 0) {
            return failed(where + ".fault.delay", "must be a number of seconds");
          }
          fault.delay = d->get<double>();
        }
        node.fault = fault;
      }
      const AXValue* role = node.attribute(NodeAttribute::kRole);
      node.webArea = role && role->string() && *role->string() == "AXWebArea";
      node.values.shrink_to_fit();
    }
    auto children = json.find("children");
    if (children == json.end() || children->is_null()) return self;
    if (!children->is_array()) return failed(where + ".children", "must be an array");
    std::vector<uint32_t> ids;
    ids.reserve(children->size());
    for (size_t i = 0; i < children->size(); ++i) {
      auto child = add((*children)[i], where + ".children[" + std::to_string(i) + "]");
      if (!child) return std::nullopt;
      ids.push_back(*child);
    }
    // Taken by index: adding the children may have moved the table.
    (*nodes_)[self].children = std::move(ids);
    return self;
  }

 private:
  std::nullopt_t failed(const std::string& where, const std::string& what) {
    if (error_) *error_ = where + ": " + what;
    return std::nullopt;
  }

  std::vector<ModelNode>* nodes_;
  std::string* error_;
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
  return TreeBuilder(nodes, error).add(tree, "tree");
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
        auto text = readRegularFile(path);
        if (!text) {
          if (error) *error = where + ".treeFile: cannot read " + path;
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
