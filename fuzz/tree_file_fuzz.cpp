// A window's accessibility tree file, as the simulated desktop loads it.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "fuzz/fuzz_input.h"
#include "platform/json_depth.h"
#include "platform/simdesk/desktop_model.h"

using mervanto::simdesk::ModelNode;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto tree = mervanto::parseJsonWithin<nlohmann::ordered_json>(mervanto::fuzz::asText(data, size));
  if (tree.is_discarded()) return 0;
  std::vector<ModelNode> nodes;
  std::string error;
  auto root = mervanto::simdesk::appendTree(tree, &nodes, &error);
  if (!root) {
    if (error.empty()) __builtin_trap();  // a refusal always says why
    return 0;
  }
  // What loads is a tree within the depth limit: every node reached exactly once
  // from the root, every child index inside the table, every node's values
  // matching the attributes it claims.
  if (*root >= nodes.size()) __builtin_trap();
  std::vector<bool> seen(nodes.size(), false);
  std::vector<std::pair<uint32_t, size_t>> stack{{*root, 1}};
  size_t reached = 0;
  while (!stack.empty()) {
    auto [index, depth] = stack.back();
    stack.pop_back();
    if (index >= nodes.size() || seen[index] || depth > mervanto::simdesk::kMaxTreeDepth) {
      __builtin_trap();
    }
    seen[index] = true;
    ++reached;
    const ModelNode& node = nodes[index];
    if (node.values.size() != size_t(std::popcount(unsigned(node.present)))) __builtin_trap();
    for (uint32_t child : node.children)
      stack.emplace_back(child, depth + 1);
  }
  if (reached != nodes.size()) __builtin_trap();
  return 0;
}
