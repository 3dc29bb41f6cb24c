// Tests of the shared defaults: round trip, replacement, removal, unopenable suites,
// foreign files, and no lost writes when two processes write at once.
#include "platform/simdesk/sim_shared_defaults.h"

#include <sys/stat.h>

#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "test-support/process_harness.h"
#include "test-support/test_directory.h"

namespace mervanto::simdesk {
namespace {

constexpr char kSuite[] = "group.com.mervanto.desktop.camera";

class SharedDefaultsTest : public ::testing::Test {
 protected:
  std::unique_ptr<SharedDefaults> open() {
    return SimSharedDefaultsSuites(dir_.path()).open(kSuite);
  }
  std::string suiteFile() const { return dir_.file(std::string("defaults/") + kSuite + ".json"); }

  TestDirectory dir_;
};

TEST_F(SharedDefaultsTest, ValuesRoundTripAcrossOpensAndAreReplacedWhole) {
  auto writer = open();
  ASSERT_TRUE(writer);
  PlistValue list(PlistArray{PlistDictionary{{"uid", "A"}, {"name", "Cam"}}});
  ASSERT_TRUE(writer->set("list", list));
  ASSERT_TRUE(writer->set("beat", 812345678.25));
  ASSERT_TRUE(writer->set("count", int64_t{2}));

  auto reader = open();
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->object("list"), list);
  EXPECT_EQ(reader->object("beat"), PlistValue(812345678.25));
  EXPECT_EQ(reader->object("count"), PlistValue(int64_t{2}));
  EXPECT_FALSE(reader->object("missing"));

  ASSERT_TRUE(writer->set("list", PlistArray{}));
  EXPECT_EQ(reader->object("list"), PlistValue(PlistArray{}));
  ASSERT_TRUE(writer->remove("beat"));
  EXPECT_FALSE(reader->object("beat"));
  EXPECT_EQ(reader->object("count"), PlistValue(int64_t{2}));
}

TEST_F(SharedDefaultsTest, SuitesThatCannotBeFilesDoNotOpen) {
  SimSharedDefaultsSuites suites(dir_.path());
  for (const std::string& name : std::vector<std::string>{
           "", ".hidden", "a/b", std::string(201, 'x'), std::string("a\0b", 3)}) {
    EXPECT_EQ(suites.open(name), nullptr) << name;
  }
  // A defaults path that is not a directory.
  TestDirectory other;
  ASSERT_TRUE(writeFileAtomically(other.file("defaults"), "x"));
  EXPECT_EQ(SimSharedDefaultsSuites(other.path()).open(kSuite), nullptr);
}

TEST_F(SharedDefaultsTest, AForeignFileReadsAsEmptyAndIsReplacedByTheNextWrite) {
  auto defaults = open();
  ASSERT_TRUE(defaults);
  ASSERT_TRUE(writeFileAtomically(suiteFile(), R"({"bad": null, "good": "x"})"));
  EXPECT_FALSE(defaults->object("bad"));
  EXPECT_EQ(defaults->object("good"), PlistValue("x"));
  ASSERT_TRUE(writeFileAtomically(suiteFile(), "[1, 2"));
  EXPECT_FALSE(defaults->object("good"));
  ASSERT_TRUE(defaults->set("k", true));
  EXPECT_EQ(defaults->object("k"), PlistValue(true));
}

TEST_F(SharedDefaultsTest, AValueNoFileCanHoldIsRefusedAndLeavesTheOldOne) {
  auto defaults = open();
  ASSERT_TRUE(defaults);
  ASSERT_TRUE(defaults->set("k", 1.5));
  EXPECT_FALSE(defaults->set("k", std::numeric_limits<double>::infinity()));
  EXPECT_EQ(defaults->object("k"), PlistValue(1.5));
}

TEST_F(SharedDefaultsTest, TwoProcessesWritingAtOnceLoseNoKey) {
  constexpr int kCount = 150;
  ChildProcess peer(SERVICES_PEER_PATH,
                    {"set-keys", dir_.path(), kSuite, "peer.", std::to_string(kCount)});
  auto defaults = open();
  ASSERT_TRUE(defaults);
  for (int i = 0; i < kCount; ++i)
    ASSERT_TRUE(defaults->set("own." + std::to_string(i), i));
  ASSERT_EQ(peer.waitExit(30), 0);
  for (int i = 0; i < kCount; ++i) {
    EXPECT_EQ(defaults->object("own." + std::to_string(i)), PlistValue(i)) << i;
    EXPECT_EQ(defaults->object("peer." + std::to_string(i)), PlistValue(i)) << i;
  }
}

}  // namespace
}  // namespace mervanto::simdesk
