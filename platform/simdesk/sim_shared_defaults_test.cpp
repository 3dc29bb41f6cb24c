// Tests of the shared defaults: round trip, replacement, removal, unopenable suites,
// suites that cannot be used (never written over), compact writing, and no lost
// writes when two processes write at once.
#include "platform/simdesk/sim_shared_defaults.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/json_depth.h"
#include "platform/simdesk/plist_json.h"
#include "test-support/process_harness.h"
#include "test-support/test_directory.h"

namespace mervanto::simdesk {
namespace {

// Exercises the shared defaults against real files in a temporary directory. Most tests open a
// suite, then either store values through it or plant a file directly at the suite's path, and
// check both what the handle answers and what the file holds afterwards. The handles share nothing
// but that file and its lock, so a second handle or a peer process stands for another program. The
// peer runs where a test needs a second writer or a user without root's rights.
constexpr char kSuite[] = "group.com.mervanto.desktop.camera";

class SharedDefaultsTest : public ::testing::Test {
 protected:
  // Opening also creates the defaults directory, so a test calls this before it plants a file at
  // suiteFile(). The handle keeps its own paths and outlives the temporary that made it.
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

  // The reader was opened before this write and still sees it, because every lookup reads the file
  // again.
  ASSERT_TRUE(writer->set("list", PlistArray{}));
  EXPECT_EQ(reader->object("list"), PlistValue(PlistArray{}));
  ASSERT_TRUE(writer->remove("beat"));
  EXPECT_FALSE(reader->object("beat"));
  EXPECT_EQ(reader->object("count"), PlistValue(int64_t{2}));
}

TEST_F(SharedDefaultsTest, SuitesThatCannotBeFilesDoNotOpen) {
  SimSharedDefaultsSuites suites(dir_.path());
  // 201 bytes is one over the limit. The explicit length 3 keeps the NUL inside the last name;
  // without it the string would end after "a".
  for (const std::string& name : std::vector<std::string>{
           "", ".hidden", "a/b", std::string(201, 'x'), std::string("a\0b", 3)}) {
    EXPECT_EQ(suites.open(name), nullptr) << name;
  }
  // A defaults path that is not a directory.
  TestDirectory other;
  // mkdir then fails with EEXIST, and the lstat check finds a file where a directory is needed.
  ASSERT_TRUE(writeFileAtomically(other.file("defaults"), "x"));
  EXPECT_EQ(SimSharedDefaultsSuites(other.path()).open(kSuite), nullptr);
}

TEST_F(SharedDefaultsTest, AKeyNoPropertyListCanHoldReadsAsAbsentAndIsKept) {
  auto defaults = open();
  ASSERT_TRUE(defaults);
  // null is valid JSON, so the suite as a whole stays usable and only this key reads as absent.
  ASSERT_TRUE(writeFileAtomically(suiteFile(), R"({"bad": null, "good": "x"})"));
  EXPECT_FALSE(defaults->object("bad"));
  EXPECT_EQ(defaults->object("good"), PlistValue("x"));
  ASSERT_TRUE(defaults->set("k", true));
  EXPECT_EQ(defaults->object("k"), PlistValue(true));
  EXPECT_EQ(defaults->object("good"), PlistValue("x"));
  // A write changes one key in the parsed JSON and dumps the rest as it was, so the null survives.
  // The space after the colon is gone because the dump is compact.
  EXPECT_NE(readRegularFile(suiteFile())->find(R"("bad":null)"), std::string::npos);
}

struct UnusableSuite {
  const char* name;
  std::string contents;
  // GoogleTest prints the parameter through this, which keeps the 20000-level contents out of the
  // output.
  friend void PrintTo(const UnusableSuite& suite, std::ostream* os) { *os << suite.name; }
};

class UnusableSuiteTest : public SharedDefaultsTest,
                          public ::testing::WithParamInterface<UnusableSuite> {};

TEST_P(UnusableSuiteTest, AnswersNothingAndIsNeverWrittenOver) {
  auto defaults = open();
  ASSERT_TRUE(defaults);
  ASSERT_TRUE(writeFileAtomically(suiteFile(), GetParam().contents));
  FileStamp before = fileStamp(suiteFile());
  // This key and "x" are the ones that hold the deep values in two of the cases, so the deep value
  // itself is asked for as well as a key that is absent.
  EXPECT_FALSE(defaults->object("com.mervanto.desktop.camera.watermarkCameras"));
  EXPECT_FALSE(defaults->object("x"));
  EXPECT_FALSE(defaults->set("x", true));
  EXPECT_FALSE(defaults->remove("x"));
  EXPECT_EQ(fileStamp(suiteFile()), before);
  EXPECT_EQ(readRegularFile(suiteFile()), GetParam().contents);
}

// Depth 2 under "x" gives {"keep": "me", "x": [[]]}. The outer object is a level too, so a depth
// of kMaxJsonDepth makes one level more than the limit.
std::string deepUnder(const std::string& key, size_t depth) {
  return R"({"keep": "me", ")" + key + R"(": )" + std::string(depth, '[') +
         std::string(depth, ']') + "}";
}

INSTANTIATE_TEST_SUITE_P(
    Suites, UnusableSuiteTest,
    ::testing::Values(UnusableSuite{"NotJson", R"({"keep": "me", )"},
                      UnusableSuite{"NotAnObject", R"(["keep", "me"])"},
                      UnusableSuite{
                          "NestedTooDeeply",
                          deepUnder("com.mervanto.desktop.camera.watermarkCameras", 20000)},
                      UnusableSuite{"OneLevelBeyondTheJsonLimit", deepUnder("x", kMaxJsonDepth)}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(SharedDefaultsTest, AHugeSuiteIsNeverReadNorWrittenOver) {
  auto defaults = open();
  ASSERT_TRUE(defaults);
  // O_EXCL also shows that opening the suite created no file for it.
  int fd = ::open(suiteFile().c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  // 2 shifted by 40 is 2 TiB, set as a length without writing data. The off_t matters, since the
  // shift would overflow an int.
  ASSERT_EQ(::ftruncate(fd, off_t{2} << 40), 0);
  ::close(fd);
  FileStamp before = fileStamp(suiteFile());
  EXPECT_FALSE(defaults->object("x"));
  EXPECT_FALSE(defaults->set("x", true));
  EXPECT_EQ(fileStamp(suiteFile()), before);
}

TEST_F(SharedDefaultsTest, ASuiteThisUserCannotReadIsNeverWrittenOver) {
  auto defaults = open();
  ASSERT_TRUE(defaults);
  const std::string stored = R"({"placeholderMessages": {"openApp": "keep me"}})";
  // Mode 0000 denies reading even to the file's owner.
  ASSERT_TRUE(writeFileAtomically(suiteFile(), stored, 0000));
  std::vector<std::string> arguments = {"set-keys", dir_.path(), kSuite, "heartbeat.", "1"};
  std::string program = SERVICES_PEER_PATH;
  if (::geteuid() == 0) {
    // Permissions do not bind root: write as an ordinary user who owns it all.
    if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "needs setpriv to run as root";
    std::filesystem::path top(dir_.path());
    // The ordinary user must own the directories and the files, so that only the suite's mode can
    // stop the write. The iterator does not yield the top directory itself, hence this separate
    // call.
    ASSERT_EQ(::chown(top.c_str(), 65534, 65534), 0);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(top))
      ASSERT_EQ(::lchown(entry.path().c_str(), 65534, 65534), 0);
    // The peer's path becomes an argument after "--", followed by the peer's own arguments. This
    // must come before `program` is replaced below.
    arguments.insert(arguments.begin(),
                     {"--reuid=65534", "--regid=65534", "--clear-groups", "--", program});
    program = "/usr/bin/setpriv";
  }
  ChildProcess peer(program, arguments);
  EXPECT_EQ(peer.waitExit(30), 1) << "the write fails";
  ::chmod(suiteFile().c_str(), 0600);
  // The mode is restored first, as an ordinary user could not read the file back otherwise.
  EXPECT_EQ(readRegularFile(suiteFile()), stored);
}

TEST_F(SharedDefaultsTest, ALinkOrAMissingFileIsAnEmptySuiteThatAWriteReplaces) {
  auto defaults = open();
  ASSERT_TRUE(defaults);
  std::string victim = dir_.file("victim");
  ASSERT_TRUE(writeFileAtomically(victim, R"({"x": "victim"})"));
  // A link is not a regular file, so the suite reads as empty and the victim's "x" is not seen.
  // The last check shows that the write replaced the link and did not go through it.
  ASSERT_EQ(::symlink(victim.c_str(), suiteFile().c_str()), 0);
  EXPECT_FALSE(defaults->object("x"));
  ASSERT_TRUE(defaults->set("x", "mine"));
  EXPECT_EQ(defaults->object("x"), PlistValue("mine"));
  EXPECT_EQ(readRegularFile(victim), R"({"x": "victim"})");
}

TEST_F(SharedDefaultsTest, TheSuiteIsWrittenCompactlySoItGrowsWithItsValues) {
  auto defaults = open();
  ASSERT_TRUE(defaults);
  // The deepest value allowed, 64 levels: indented, each level would add a line
  // indented by two spaces more, a file growing with the square of the depth.
  PlistValue deep(int64_t{1});
  for (size_t i = 0; i < kMaxPlistDepth; ++i)
    deep = PlistValue(PlistArray{std::move(deep)});
  ASSERT_TRUE(defaults->set("deep", deep));
  ASSERT_TRUE(defaults->set("name", "Desk Cam"));
  auto text = readRegularFile(suiteFile());
  ASSERT_TRUE(text);
  // One bracket per level and no spaces or line breaks between them; the only newline is the one
  // added at the end of the file.
  EXPECT_EQ(*text, R"({"deep":)" + std::string(kMaxPlistDepth, '[') + "1" +
                       std::string(kMaxPlistDepth, ']') + R"(,"name":"Desk Cam"})" + "\n");
  EXPECT_EQ(defaults->object("deep"), deep);

  // One level over the limit, so the conversion fails before the lock is taken and the file is not
  // touched.
  PlistValue deeper(PlistArray{deep});
  EXPECT_FALSE(defaults->set("deeper", deeper)) << "nothing deeper can get in";
  EXPECT_FALSE(defaults->object("deeper"));
}

TEST_F(SharedDefaultsTest, AWriteThatWouldMakeTheSuiteTooLargeToReadFails) {
  auto defaults = open();
  ASSERT_TRUE(defaults);
  ASSERT_TRUE(defaults->set("small", "x"));
  // The value alone is as long as the limit, and its key, quotes and braces push the text past it.
  // The size is checked before writing, so the old file stays.
  EXPECT_FALSE(defaults->set("large", std::string(kSettingsFileLimit, 'x')));
  EXPECT_EQ(defaults->object("small"), PlistValue("x"));
  EXPECT_FALSE(defaults->object("large"));
}

TEST_F(SharedDefaultsTest, AValueNoFileCanHoldIsRefusedAndLeavesTheOldOne) {
  auto defaults = open();
  ASSERT_TRUE(defaults);
  ASSERT_TRUE(defaults->set("k", 1.5));
  // JSON has no infinity and the library would dump it as null, so the refusal has to come from
  // the conversion, before the suite is changed.
  EXPECT_FALSE(defaults->set("k", std::numeric_limits<double>::infinity()));
  EXPECT_EQ(defaults->object("k"), PlistValue(1.5));
}

TEST_F(SharedDefaultsTest, TwoProcessesWritingAtOnceLoseNoKey) {
  constexpr int kCount = 150;
  // Started before the loop below so that the two writers can overlap. Without the lock, one could
  // read the suite, the other add a key, and the first write its older copy back without that key.
  ChildProcess peer(SERVICES_PEER_PATH,
                    {"set-keys", dir_.path(), kSuite, "peer.", std::to_string(kCount)});
  auto defaults = open();
  ASSERT_TRUE(defaults);
  for (int i = 0; i < kCount; ++i)
    ASSERT_TRUE(defaults->set("own." + std::to_string(i), i));
  // The peer must have finished before its keys are looked up, or some might not be written yet.
  ASSERT_EQ(peer.waitExit(30), 0);
  for (int i = 0; i < kCount; ++i) {
    EXPECT_EQ(defaults->object("own." + std::to_string(i)), PlistValue(i)) << i;
    EXPECT_EQ(defaults->object("peer." + std::to_string(i)), PlistValue(i)) << i;
  }
}

}  // namespace
}  // namespace mervanto::simdesk
