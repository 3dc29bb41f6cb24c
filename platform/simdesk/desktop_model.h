// The loaded form of a desktop: each application's accessibility trees flattened
// into one node table, so an element is found by index and read without parsing.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ax_value.h"
#include "platform/files.h"
#include "platform/simdesk/desktop_file.h"

namespace mervanto::simdesk {

// The node attributes a tree can give, in the order of ModelNode::values.
enum class NodeAttribute : uint8_t {
  kRole,
  kSubrole,
  kTitle,
  kDescription,
  kValue,
  kIdentifier,
  kUrl,
  kClassList,
  kSize,
  kCount,
};

struct ModelNode {
  // The attributes the node has, in NodeAttribute order: bit k of `present` says
  // whether attribute k is among `values`. Sparse, since most nodes have two or three
  // of the nine, and a walk reads all of them on every node it passes.
  uint16_t present = 0;
  std::vector<AXValue> values;
  std::vector<uint32_t> children;
  // Index of the window whose root this node is, or -1.
  int32_t window = -1;
  bool webArea = false;
  std::optional<SimFault> fault;

  // The value of an attribute the node has; none for one it does not have.
  const AXValue* attribute(NodeAttribute attribute) const {
    auto bit = static_cast<uint16_t>(1u << static_cast<unsigned>(attribute));
    if (!(present & bit)) return nullptr;
    return &values[static_cast<size_t>(std::popcount(static_cast<unsigned>(present & (bit - 1))))];
  }
  // Gives the node the attribute, replacing its earlier value.
  void setAttribute(NodeAttribute attribute, AXValue value);
};

struct ModelWindow {
  uint32_t root = 0;
  bool minimized = false;
  std::optional<Rect> frame;
  int64_t layer = 0;
  std::optional<bool> onScreen;
  std::optional<Rect> windowServerBounds;
};

struct ModelApplication {
  // Everything but the windows, which live in `windows` and `nodes`.
  SimApplication info;
  std::vector<ModelNode> nodes;
  std::vector<ModelWindow> windows;
};

struct DesktopModel {
  double accessibilityCallCost = 0;
  bool windowListUnavailable = false;
  std::vector<SimOtherWindow> otherWindows;
  std::vector<ModelApplication> applications;

  // The application a pid names: the first live one with that pid, else the first
  // terminated one, else none.
  const ModelApplication* application(int32_t pid) const;
};

// A file a load read, with its stamp taken before the read.
using StampedFiles = std::vector<std::pair<std::string, FileStamp>>;

// Loads the desktop of `directory` with its tree files. Answers nothing on any
// malformed file, describing it in *error. *read receives every file the load
// looked at (also on failure), so a caller can tell when to try again.
std::optional<DesktopModel> loadDesktopModel(const std::string& directory, StampedFiles* read,
                                             std::string* error);

// Builds the model of a parsed desktop; tree files are read relative to `directory`.
std::optional<DesktopModel> buildDesktopModel(const DesktopDescription& desktop,
                                              const std::string& directory, StampedFiles* read,
                                              std::string* error);

// The deepest a stored tree may be, counted in nodes (a lone root is depth 1). The
// monitor's walk reads 80 levels; a deeper tree is malformed.
inline constexpr size_t kMaxTreeDepth = 128;

// Appends the nodes of one tree (the node JSON form) to `nodes` and answers the
// index of its root, or nothing with *error set: a member of the wrong type, or
// nodes nested deeper than kMaxTreeDepth. Works without recursion.
std::optional<uint32_t> appendTree(const nlohmann::ordered_json& tree,
                                   std::vector<ModelNode>* nodes, std::string* error);

// The attribute a name reads, if it is a node attribute.
inline std::optional<NodeAttribute> nodeAttributeNamed(std::string_view name) {
  // Asked for every attribute of every element a walk reads, so one table lookup,
  // without a branch that depends on the name, picks the one candidate to compare:
  // the length plus the third letter tells the nine names apart.
  struct Candidate {
    std::string_view name;
    NodeAttribute attribute;
  };
  static constexpr Candidate kCandidates[16] = {
      {},
      {"AXDescription", NodeAttribute::kDescription},
      {"AXDOMClassList", NodeAttribute::kClassList},
      {},
      {},
      {"AXIdentifier", NodeAttribute::kIdentifier},
      {},
      {},
      {"AXRole", NodeAttribute::kRole},
      {"AXSize", NodeAttribute::kSize},
      {"AXURL", NodeAttribute::kUrl},
      {"AXTitle", NodeAttribute::kTitle},
      {"AXSubrole", NodeAttribute::kSubrole},
      {"AXValue", NodeAttribute::kValue},
      {},
      {},
  };
  if (name.size() < 3) return std::nullopt;
  const Candidate& candidate =
      kCandidates[(name.size() + static_cast<unsigned char>(name[2])) & 15u];
  const size_t size = candidate.name.size();
  if (name.size() != size) return std::nullopt;
  // The names are 5 to 14 bytes long: two overlapping words at the ends cover them,
  // compared inline instead of through a call of memcmp.
  const char* a = name.data();
  const char* b = candidate.name.data();
  auto load = [](const char* at, auto word) {
    std::memcpy(&word, at, sizeof word);
    return word;
  };
  bool same = size >= 8 ? load(a, uint64_t()) == load(b, uint64_t()) &&
                              load(a + size - 8, uint64_t()) == load(b + size - 8, uint64_t())
                        : load(a, uint32_t()) == load(b, uint32_t()) &&
                              load(a + size - 4, uint32_t()) == load(b + size - 4, uint32_t());
  if (!same) return std::nullopt;
  return candidate.attribute;
}

}  // namespace mervanto::simdesk
