// Snapshot trees for reader tests, from the dump's JSON node form.
#include "test-support/node_fixture.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace mervanto {
namespace {

// Turns JSON text into a tree of AXNode values, descending through children by recursion. Text
// that does not parse, or a node that is not an object, is recorded as a test failure without
// throwing, and the caller still gets an empty node in its place. A string member that is absent
// or of another type reads as empty.
std::string text(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

AXNode toNode(const nlohmann::json& object) {
  AXNode node;
  if (!object.is_object()) {
    ADD_FAILURE() << "a node must be an object: " << object.dump();
    return node;
  }
  node.role = text(object, "role");
  node.subrole = text(object, "subrole");
  node.title = text(object, "title");
  node.description = text(object, "description");
  node.value = text(object, "value");
  node.identifier = text(object, "identifier");
  node.url = text(object, "url");
  if (auto it = object.find("classes"); it != object.end()) {
    for (const auto& name : *it)
      node.classes.push_back(name.get<std::string>());
  }
  // Only an array of exactly two entries counts, so [800, 600] gives Size{800, 600}, while [800]
  // leaves the size as constructed.
  if (auto it = object.find("size"); it != object.end() && it->is_array() && it->size() == 2) {
    node.size = Size{(*it)[0].get<double>(), (*it)[1].get<double>()};
  }
  if (auto it = object.find("children"); it != object.end()) {
    for (const auto& child : *it)
      node.children.push_back(toNode(child));
  }
  return node;
}

}  // namespace

AXNode nodeFromJson(std::string_view json) {
  auto parsed = nlohmann::json::parse(json, nullptr, false);
  if (parsed.is_discarded()) {
    ADD_FAILURE() << "fixture is not JSON: " << json;
    return AXNode();
  }
  return toNode(parsed);
}

}  // namespace mervanto
