// Tests of the tree loader: node order and children, where a bad member is
// reported, and the depth limit, which holds without recursion for any depth.
#include "platform/simdesk/desktop_model.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "test-support/test_directory.h"

namespace mervanto::simdesk {
namespace {

using Json = nlohmann::ordered_json;

// A chain of `levels` nodes: each but the last has one child.
std::string chainText(size_t levels) {
  std::string text;
  for (size_t i = 1; i < levels; ++i)
    text += R"({"role":"AXGroup","children":[)";
  text += R"({"role":"AXStaticText"})";
  for (size_t i = 1; i < levels; ++i)
    text += "]}";
  return text;
}

std::string roleOf(const ModelNode& node) {
  const AXValue* role = node.attribute(NodeAttribute::kRole);
  return role && role->string() ? *role->string() : "";
}

TEST(TreeBuilderTest, NodesComeBeforeTheirChildrenInDocumentOrder) {
  auto tree = Json::parse(R"({"role": "a", "children": [
      {"role": "b", "children": [{"role": "c"}]},
      {"role": "d", "children": []},
      {"role": "e", "children": null}]})");
  std::vector<ModelNode> nodes(2);  // appended after what is there
  std::string error;
  auto root = appendTree(tree, &nodes, &error);
  ASSERT_TRUE(root.has_value()) << error;
  EXPECT_EQ(*root, 2u);
  ASSERT_EQ(nodes.size(), 7u);
  std::vector<std::string> roles;
  for (size_t i = 2; i < nodes.size(); ++i)
    roles.push_back(roleOf(nodes[i]));
  EXPECT_EQ(roles, (std::vector<std::string>{"a", "b", "c", "d", "e"}));
  EXPECT_EQ(nodes[2].children, (std::vector<uint32_t>{3, 5, 6}));
  EXPECT_EQ(nodes[3].children, (std::vector<uint32_t>{4}));
  EXPECT_TRUE(nodes[4].children.empty());
  EXPECT_TRUE(nodes[5].children.empty());
  EXPECT_TRUE(nodes[6].children.empty());
}

TEST(TreeBuilderTest, ABadMemberIsReportedWhereItIs) {
  struct Case {
    const char* tree;
    const char* error;
  };
  for (const Case& c : std::vector<Case>{
           {R"([])", "tree: must be an object"},
           {R"({"title": 5})", "tree.title: must be a string"},
           {R"({"children": {}})", "tree.children: must be an array"},
           {R"({"children": [{}, {"children": [{"size": [1]}]}]})",
            "tree.children[1].children[0].size: must be [width, height]"},
           {R"({"children": [{}, {}, 7]})", "tree.children[2]: must be an object"},
           {R"({"children": [{"children": [{}, {"fault": {"delay": -1}}]}]})",
            "tree.children[0].children[1].fault.delay: must be a number of seconds"},
       }) {
    std::vector<ModelNode> nodes;
    std::string error;
    EXPECT_FALSE(appendTree(Json::parse(c.tree), &nodes, &error)) << c.tree;
    EXPECT_EQ(error, c.error) << c.tree;
  }
}

TEST(TreeBuilderTest, ATreeUpToTheDepthLimitLoadsAndOneLevelMoreIsMalformed) {
  std::vector<ModelNode> nodes;
  std::string error;
  auto root = appendTree(Json::parse(chainText(kMaxTreeDepth)), &nodes, &error);
  ASSERT_TRUE(root.has_value()) << error;
  ASSERT_EQ(nodes.size(), kMaxTreeDepth);
  EXPECT_EQ(nodes[kMaxTreeDepth - 2].children, (std::vector<uint32_t>{kMaxTreeDepth - 1}));
  EXPECT_EQ(roleOf(nodes.back()), "AXStaticText");

  nodes.clear();
  EXPECT_FALSE(appendTree(Json::parse(chainText(kMaxTreeDepth + 1)), &nodes, &error));
  EXPECT_EQ(error, "tree: nodes nest deeper than " + std::to_string(kMaxTreeDepth) + " levels");
}

TEST(TreeBuilderTest, FiftyThousandLevelsAreRefusedWithoutRecursion) {
  // Made without the JSON limit, so the builder itself meets the depth (and would
  // overflow the stack if it recursed, and grow its error text per level). Built by
  // hand, which costs a third of parsing it under the sanitizers.
  Json tree = Json::object();
  for (size_t i = 1; i < 50000; ++i) {
    Json parent = Json::object();
    parent["role"] = "AXGroup";
    parent["children"] = Json::array();
    parent["children"].push_back(std::move(tree));
    tree = std::move(parent);
  }
  std::vector<ModelNode> nodes;
  std::string error;
  EXPECT_FALSE(appendTree(tree, &nodes, &error));
  EXPECT_LT(error.size(), 100u);
}

class TreeFileTest : public ::testing::Test {
 protected:
  std::optional<DesktopModel> loadWithTreeFile(const std::string& tree, std::string* error) {
    EXPECT_TRUE(writeFileAtomically(dir_.file("tree.json"), tree));
    EXPECT_TRUE(writeFileAtomically(
        dir_.file(kDesktopFile),
        R"({"applications": [{"pid": 1, "windows": [{"treeFile": "tree.json"}]}]})"));
    return loadDesktopModel(dir_.path(), nullptr, error);
  }
  TestDirectory dir_;
};

TEST_F(TreeFileTest, ADeepTreeFileIsMalformedAndCostsLittle) {
  std::string error;
  EXPECT_FALSE(loadWithTreeFile(chainText(100000), &error));
  EXPECT_NE(error.find("applications[0].windows[0].treeFile"), std::string::npos) << error;
  EXPECT_LT(error.size(), 300u);

  // Within the JSON limit but deeper than a tree may be.
  EXPECT_FALSE(loadWithTreeFile(chainText(kMaxTreeDepth + 1), &error));
  EXPECT_NE(error.find("nodes nest deeper than"), std::string::npos) << error;

  auto model = loadWithTreeFile(chainText(kMaxTreeDepth), &error);
  ASSERT_TRUE(model.has_value()) << error;
  EXPECT_EQ(model->applications.at(0).nodes.size(), kMaxTreeDepth);
}

TEST_F(TreeFileTest, AHugeTreeFileIsMalformed) {
  int fd = ::open(dir_.file("tree.json").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, off_t{2} << 40), 0);
  ::close(fd);
  ASSERT_TRUE(writeFileAtomically(
      dir_.file(kDesktopFile),
      R"({"applications": [{"pid": 1, "windows": [{"treeFile": "tree.json"}]}]})"));
  std::string error;
  EXPECT_FALSE(loadDesktopModel(dir_.path(), nullptr, &error));
  EXPECT_NE(error.find("larger than"), std::string::npos) << error;
}

TEST_F(TreeFileTest, AnInlineTreeDeeperThanTheLimitIsMalformed) {
  std::string desktop = R"({"applications": [{"pid": 1, "windows": [{"tree": )" +
                        chainText(kMaxTreeDepth + 1) + "}]}]}";
  ASSERT_TRUE(writeFileAtomically(dir_.file(kDesktopFile), desktop));
  std::string error;
  EXPECT_FALSE(loadDesktopModel(dir_.path(), nullptr, &error));
  EXPECT_EQ(error, "applications[0].windows[0].tree: nodes nest deeper than " +
                       std::to_string(kMaxTreeDepth) + " levels");
}

}  // namespace
}  // namespace mervanto::simdesk
