// Tests of the device registry: what a publisher writes is what a reader gets, a
// new run gives new object ids, and a registry whose publisher is gone is empty.
#include "platform/simdesk/device_registry.h"

#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/files.h"
#include "platform/process_start.h"
#include "test-support/test_directory.h"

namespace mervanto::simdesk {
namespace {

// Checks publisher and reader against each other through a real registry file in a test directory.
// deskCamera() gives a device with one source and one sink, whose UIDs are built from the
// device's, and objectIDs() gathers device and stream ids in a set, so a repeated id shows as a
// smaller count. Where devices are expected back, the file names the test's own process, which is
// still running; the ended publisher is a forked child.
DeviceDescription deskCamera(const std::string& uid = "cam-1") {
  return {"Mervanto Watermark",
          uid,
          "model-1",
          {{"Mervanto Watermark", StreamDirection::kSource, uid + "-source", "/tmp/a.sock"},
           {"Mervanto Watermark Sink", StreamDirection::kSink, uid + "-sink", "/tmp/b.sock"}}};
}

std::set<uint32_t> objectIDs(const std::vector<PublishedDevice>& devices) {
  std::set<uint32_t> ids;
  for (const auto& device : devices) {
    ids.insert(device.objectID);
    for (const auto& stream : device.streams)
      ids.insert(stream.objectID);
  }
  return ids;
}

class DeviceRegistryTest : public ::testing::Test {
 protected:
  TestDirectory dir_;
  // Built from dir_, so it has to be declared after it.
  std::string registryFile_ = dir_.file(kDeviceRegistryFile);
};

TEST_F(DeviceRegistryTest, AReaderSeesWhatIsPublished) {
  EXPECT_TRUE(readPublishedDevices(dir_.path()).empty());
  DeviceRegistryPublisher publisher(dir_.path());
  auto device = publisher.add(deskCamera());
  ASSERT_TRUE(device);
  EXPECT_EQ(device->transportType, kVirtualTransportType);
  ASSERT_EQ(device->streams.size(), 2u);
  EXPECT_EQ(device->streams[1].direction, StreamDirection::kSink);
  // One device and two streams make three ids, all different.
  EXPECT_EQ(objectIDs({*device}).size(), 3u);

  auto read = readPublishedDevices(dir_.path());
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0], *device);
  // The raw JSON is checked as well, since a change made to writer and reader alike would pass the
  // comparison above and still alter the file's format.
  auto document = nlohmann::json::parse(*readRegularFile(registryFile_));
  EXPECT_EQ(document["devices"][0]["transportType"], "virt");
  EXPECT_EQ(document["devices"][0]["streams"][1]["direction"], 1);

  ASSERT_TRUE(publisher.add(deskCamera("cam-2")));
  EXPECT_EQ(readPublishedDevices(dir_.path()).size(), 2u);
  ASSERT_TRUE(publisher.remove("cam-1"));
  read = readPublishedDevices(dir_.path());
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].deviceUID, "cam-2");
}

TEST_F(DeviceRegistryTest, ANewRunPublishesTheSameDevicesUnderNewObjectIDs) {
  // Each temporary publisher is gone at the end of its statement, but its file stays and the
  // process still runs, so the second one stands for a new run over an old file.
  auto first = DeviceRegistryPublisher(dir_.path()).add(deskCamera());
  auto second = DeviceRegistryPublisher(dir_.path()).add(deskCamera());
  ASSERT_TRUE(first && second);
  EXPECT_EQ(second->deviceUID, first->deviceUID);
  EXPECT_NE(second->objectID, first->objectID);
  // Republishing within a run replaces the entry rather than adding a second one.
  DeviceRegistryPublisher publisher(dir_.path());
  auto again = publisher.add(deskCamera());
  // Within one instance the ids are sure to differ: the first add takes three, so the second
  // starts three higher.
  auto replaced = publisher.add(deskCamera());
  ASSERT_TRUE(again && replaced);
  EXPECT_NE(replaced->objectID, again->objectID);
  auto read = readPublishedDevices(dir_.path());
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].objectID, replaced->objectID);
}

TEST_F(DeviceRegistryTest, TheRegistryOfAnEndedPublisherIsNotBelieved) {
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child leaves through _exit, so it neither runs the rest of the tests nor destroys dir_,
  // which the parent still needs.
  if (child == 0) {
    bool written = DeviceRegistryPublisher(dir_.path()).add(deskCamera()).has_value();
    ::_exit(written ? 0 : 1);
  }
  int status = 0;
  // The wait comes before the read because an ended child keeps its /proc entry, start time
  // included, until it is reaped.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Shows that the file is still there, so the empty answer below comes from the publisher check.
  ASSERT_TRUE(readRegularFile(registryFile_));
  EXPECT_TRUE(readPublishedDevices(dir_.path()).empty());
}

TEST_F(DeviceRegistryTest, AReusedPidOrAMalformedFileReadsAsEmpty) {
  auto self = processStartTicks("/proc", ::getpid());
  ASSERT_TRUE(self);
  auto registry = [&](uint64_t startTime, const std::string& devices) {
    return "{\"publisher\": {\"pid\": " + std::to_string(::getpid()) +
           ", \"startTime\": " + std::to_string(startTime) + "}, \"devices\": " + devices + "}";
  };
  const std::string good =
      R"([{"objectID": 7, "name": "n", "deviceUID": "u", "modelUID": "m",
           "transportType": "virt", "streams": []}])";
  // The good text is accepted first, so the start time off by one and the longer transport word
  // below are refused for that change alone.
  ASSERT_TRUE(writeFileAtomically(registryFile_, registry(*self, good)));
  EXPECT_EQ(readPublishedDevices(dir_.path()).size(), 1u);
  for (const std::string& text :
       {registry(*self + 1, good), registry(*self, "{}"), registry(*self, "[{\"objectID\": -1}]"),
        registry(*self, R"([{"objectID": 7, "name": "n", "deviceUID": "u", "modelUID": "m",
                             "transportType": "virtual", "streams": []}])"),
        std::string("{\"publisher\": 3}"), std::string("not json")}) {
    ASSERT_TRUE(writeFileAtomically(registryFile_, text));
    EXPECT_TRUE(readPublishedDevices(dir_.path()).empty()) << text;
  }
}

}  // namespace
}  // namespace mervanto::simdesk
