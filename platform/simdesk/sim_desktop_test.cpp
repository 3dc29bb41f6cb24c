// Tests of the simulated desktop's accessibility and running applications, against
// hand-written desktop files in a temporary directory.
#include "platform/simdesk/sim_desktop.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "test-support/fake_clock.h"
#include "test-support/test_directory.h"

namespace mervanto::simdesk {
namespace {

// The tests write JSON desktop files into a temporary directory, open a simulated desktop on it
// and compare what its calls answer. The fixture holds the directory, a fake clock and the
// desktop, and its helpers walk from an application to its windows and nodes. Time is measured on
// the fake clock, so delays of seconds cost no real time and can be checked exactly. The tests on
// threads and late sleeps bring clocks of their own. Reply slots follow the order of this list, so
// index 4 is AXValue, 6 is AXURL and 8 is AXChildren.
const std::vector<std::string> kNodeAttributes = {"AXRole",        "AXSubrole",      "AXTitle",
                                                  "AXDescription", "AXValue",        "AXIdentifier",
                                                  "AXURL",         "AXDOMClassList", "AXChildren"};

// Covers the usual shapes in one desktop: an active browser with a full window and a bare
// minimized one, a hidden application with hardly any fields, and a terminated process. Several
// tests rely on its counts and on the order of the tree's children.
constexpr char kCallDesktop[] = R"({
  "applications": [
    {"pid": 501, "bundleIdentifier": "com.example.browser", "name": "Browser",
     "bundlePath": "/Applications/Browser.app",
     "executablePath": "/Applications/Browser.app/Contents/MacOS/Browser",
     "parentPid": 1, "launchTime": 1700000000.5, "active": true,
     "windows": [
       {"frame": {"x": 10, "y": 20, "width": 800, "height": 600},
        "tree": {"role": "AXWindow", "title": "Call", "children": [
          {"role": "AXStaticText", "value": "Alice", "identifier": "tile-1",
           "classes": ["tile", "speaking"]},
          {"role": "AXLink", "url": "https://example.com/x", "size": [40, 20]},
          {"role": "AXSlider", "valueNumber": 0.5}
        ]}},
       {"minimized": true}
     ]},
    {"pid": 777, "hidden": true},
    {"pid": 900, "bundleIdentifier": "com.example.gone", "terminated": true}
  ]
})";

// A test writes its files, calls open() and then uses the helpers, which dereference desktop_ and
// so need it open. A test of a missing desktop simply skips the writing.
class SimDesktopTest : public ::testing::Test {
 protected:
  void writeDesktop(const std::string& text) {
    // A failed ASSERT in a helper leaves the helper, not the test, which goes on with the failure
    // recorded.
    ASSERT_TRUE(writeFileAtomically(dir_.file(kDesktopFile), text));
  }
  void writeFile(const std::string& name, const std::string& text) {
    // Creates the parent directories first, so that names such as trees/call.json work.
    std::filesystem::create_directories(directoryOf(dir_.file(name)));
    ASSERT_TRUE(writeFileAtomically(dir_.file(name), text));
  }
  // Opening again destroys the previous desktop, so references and elements obtained from it must
  // not be used afterwards.
  SimDesktop& open() {
    desktop_ = std::make_unique<SimDesktop>(dir_.path(), clock_);
    return *desktop_;
  }

  // The element list an attribute of `element` holds.
  AXList list(const AXElement& element, const std::string& name) {
    AXValue value;
    EXPECT_EQ(desktop_->copyAttributeValue(element, name, &value), kAXErrorSuccess) << name;
    return value.list() ? *value.list() : AXList{};
  }
  // Asks for the application element first, which makes the desktop re-check its files. Tests
  // about stale elements therefore fetch a window before they change a file. It also adds one
  // single read to the call counts.
  AXElement window(int32_t pid, size_t index = 0) {
    AXList windows = list(desktop_->application(pid), "AXWindows");
    EXPECT_GT(windows.size(), index);
    // An index out of range yields an empty element after the failed expectation, rather than a
    // read past the end of the list.
    return windows.size() > index ? *windows[index].element() : AXElement{};
  }
  // Starts from an empty reply, so the result is what a first read answers; the test of reused
  // replies takes it as its reference.
  AXList readNode(const AXElement& element) {
    AXValue reply;
    EXPECT_EQ(desktop_->copyMultipleAttributeValues(element, kNodeAttributes, &reply),
              kAXErrorSuccess);
    return reply.list() ? *reply.list() : AXList{};
  }
  // Ignores the status: a failed read gives an empty string. Tests that care about the error read
  // the attribute directly.
  std::string title(const AXElement& element) {
    AXValue value;
    desktop_->copyAttributeValue(element, "AXTitle", &value);
    return value.stringOrEmpty();
  }

  TestDirectory dir_;
  // Declared before desktop_, which keeps a reference to it. Members are destroyed in reverse
  // order, so the clock outlives the desktop.
  FakeClock clock_;
  std::unique_ptr<SimDesktop> desktop_;
};

TEST_F(SimDesktopTest, ListsRunningApplicationsInFileOrder) {
  writeDesktop(kCallDesktop);
  SimDesktop& desktop = open();
  std::vector<RunningApplication> apps = desktop.runningApplications();
  ASSERT_EQ(apps.size(), 3u);
  EXPECT_EQ(apps[0].pid, 501);
  EXPECT_EQ(apps[0].bundleIdentifier, "com.example.browser");
  EXPECT_EQ(apps[0].bundlePath, "/Applications/Browser.app");
  EXPECT_EQ(apps[0].executablePath, "/Applications/Browser.app/Contents/MacOS/Browser");
  EXPECT_EQ(apps[0].launchDate, 1700000000.5);
  EXPECT_TRUE(apps[0].active);
  EXPECT_EQ(apps[1].pid, 777);
  // Fields absent from the file come back as empty optionals, not as empty strings or zero.
  EXPECT_EQ(apps[1].bundleIdentifier, std::nullopt);
  EXPECT_EQ(apps[1].launchDate, std::nullopt);
  EXPECT_TRUE(apps[1].hidden);
  EXPECT_TRUE(apps[2].terminated);

  // The lookup by pid must agree with the list in all fields, and an unknown pid gives no
  // application.
  EXPECT_EQ(desktop.runningApplication(777), apps[1]);
  EXPECT_EQ(desktop.runningApplication(12345), std::nullopt);
}

TEST_F(SimDesktopTest, AMissingDesktopIsEmpty) {
  SimDesktop& desktop = open();
  EXPECT_TRUE(desktop.runningApplications().empty());
  // The list exists and is empty; an unavailable list would be nullopt and compare unequal.
  EXPECT_EQ(desktop.copyWindowList(17), std::vector<WindowListEntry>{});
  EXPECT_TRUE(desktop.isProcessTrusted());
}

TEST_F(SimDesktopTest, MultipleAttributeReadAnswersEachSlotInOrder) {
  writeDesktop(kCallDesktop);
  open();
  AXList root = readNode(window(501));
  // The reply has one slot per requested name, including those without a value, so positions can
  // be trusted.
  ASSERT_EQ(root.size(), kNodeAttributes.size());
  EXPECT_EQ(root[0], AXValue("AXWindow"));
  EXPECT_EQ(root[1].slotError(), kAXErrorNoValue) << "a missing attribute is a slot error";
  EXPECT_EQ(root[2], AXValue("Call"));
  const AXList* children = root[8].list();
  ASSERT_NE(children, nullptr);
  ASSERT_EQ(children->size(), 3u);

  AXList text = readNode(*(*children)[0].element());
  EXPECT_EQ(text[0], AXValue("AXStaticText"));
  EXPECT_EQ(text[4], AXValue("Alice"));
  EXPECT_EQ(text[5], AXValue("tile-1"));
  EXPECT_EQ(text[6].slotError(), kAXErrorNoValue);
  // Classes come back as a list of strings in the order of the file.
  EXPECT_EQ(text[7], AXValue(AXList{AXValue("tile"), AXValue("speaking")}));
  EXPECT_EQ(text[8], AXValue(AXList{})) << "a leaf answers an empty child list";

  AXElement link = *(*children)[1].element();
  EXPECT_EQ(readNode(link)[6], AXValue(AXUrl{"https://example.com/x"}));
  AXValue size;
  // AXSize is not among kNodeAttributes, so it is read on its own. The link is not the root of a
  // window, so its size comes from its own node, not from a window frame.
  EXPECT_EQ(desktop_->copyAttributeValue(link, "AXSize", &size), kAXErrorSuccess);
  EXPECT_EQ(size.size(), (Size{40, 20}));

  // A numeric value arrives as a number in the same slot that held the text "Alice" for the static
  // text.
  EXPECT_EQ(readNode(*(*children)[2].element())[4].number(), 0.5);
}

TEST_F(SimDesktopTest, AReplyReusedAcrossReadsAnswersAsAFreshOne) {
  // A list left in the reply is answered into in place; every slot must come out as a
  // fresh read's, whatever kind and length the slot held before.
  writeDesktop(kCallDesktop);
  open();
  AXElement root = window(501);
  // The window root and its three children: a node with nested children, one with text and
  // classes, one with a URL and one with a number. Reading them in all pairs makes slots change
  // kind between reads.
  std::vector<AXElement> elements{root};
  AXList rootSlots = readNode(root);
  ASSERT_TRUE(rootSlots[8].list());
  for (const AXValue& child : *rootSlots[8].list())
    elements.push_back(*child.element());
  const std::vector<std::string> windowNames = {"AXMinimized", "AXPosition", "AXSize"};
  AXValue freshWindow;
  ASSERT_EQ(desktop_->copyMultipleAttributeValues(root, windowNames, &freshWindow),
            kAXErrorSuccess);

  // Eleven slots of mixed kinds against nine requested names, so the first read has to shrink the
  // list as well as replace values of the wrong kind.
  AXValue reply(AXList{AXValue("a leftover text, long enough to live on the heap"),
                       AXValue(AXList{AXValue("x"), AXValue(3)}), AXValue(true),
                       AXValue(AXUrl{"https://example.com/left/over"}), AXValue(AXElement{}),
                       AXValue(Point{1, 2}), AXValue(Size{3, 4}),
                       AXValue(AXSlotError{kAXErrorFailure}), AXValue(AXList(5, AXValue("child"))),
                       AXValue(7), AXValue("one slot too many")});
  // From the second round on, the reply enters with the three slots left by the window read below
  // and has to grow to nine again.
  for (const AXElement& first : elements) {
    for (const AXElement& second : elements) {
      ASSERT_EQ(desktop_->copyMultipleAttributeValues(first, kNodeAttributes, &reply),
                kAXErrorSuccess);
      // Comparing whole replies also catches leftovers deep inside a slot, such as surplus entries
      // of an old child list.
      EXPECT_EQ(reply, AXValue(readNode(first)));
      ASSERT_EQ(desktop_->copyMultipleAttributeValues(second, kNodeAttributes, &reply),
                kAXErrorSuccess);
      EXPECT_EQ(reply, AXValue(readNode(second)));
    }
    ASSERT_EQ(desktop_->copyMultipleAttributeValues(root, windowNames, &reply), kAXErrorSuccess);
    EXPECT_EQ(reply, freshWindow) << "a shorter list of other names";
  }
}
TEST(NodeAttributeNamed, FindsEachAttributeByItsExactName) {
  // Near misses differ in the last letter, in case or in length, so a lookup that checks just the
  // length or a few characters fails here. AXChildren is not a node attribute: reads recognise it
  // separately, by name.
  const std::pair<const char*, std::optional<NodeAttribute>> cases[] = {
      {"AXRole", NodeAttribute::kRole},
      {"AXSubrole", NodeAttribute::kSubrole},
      {"AXTitle", NodeAttribute::kTitle},
      {"AXDescription", NodeAttribute::kDescription},
      {"AXValue", NodeAttribute::kValue},
      {"AXIdentifier", NodeAttribute::kIdentifier},
      {"AXURL", NodeAttribute::kUrl},
      {"AXDOMClassList", NodeAttribute::kClassList},
      {"AXSize", NodeAttribute::kSize},
      // Same lengths, other names.
      {"AXRolf", std::nullopt},
      {"AXSizE", std::nullopt},
      {"axrole", std::nullopt},
      {"AXTitlE", std::nullopt},
      {"AXVALUE", std::nullopt},
      {"AXURI", std::nullopt},
      {"AXChildren", std::nullopt},
      {"AXRoleX", std::nullopt},
      {"AX", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [name, expected] : cases)
    EXPECT_EQ(nodeAttributeNamed(name), expected) << name;
}

TEST_F(SimDesktopTest, SingleReadOfAMissingAttributeFailsWithNoValue) {
  writeDesktop(kCallDesktop);
  open();
  // A recognisable value shows that a failed read leaves the caller's variable alone.
  AXValue value("untouched");
  EXPECT_EQ(desktop_->copyAttributeValue(window(501), "AXSubrole", &value), kAXErrorNoValue);
  EXPECT_EQ(value, AXValue("untouched"));
}

TEST_F(SimDesktopTest, WindowElementsAnswerTheirFrameAndMinimizedState) {
  writeDesktop(kCallDesktop);
  open();
  AXValue reply;
  ASSERT_EQ(desktop_->copyMultipleAttributeValues(window(501),
                                                  {"AXMinimized", "AXPosition", "AXSize"}, &reply),
            kAXErrorSuccess);
  // Position and size come from the window's frame in the file, split into a point and a size. The
  // minimized flag is false when the file leaves it out.
  EXPECT_EQ(reply,
            AXValue(AXList{AXValue(false), AXValue(Point{10, 20}), AXValue(Size{800, 600})}));

  ASSERT_EQ(desktop_->copyMultipleAttributeValues(window(501, 1),
                                                  {"AXMinimized", "AXPosition", "AXRole"}, &reply),
            kAXErrorSuccess);
  EXPECT_EQ(reply, AXValue(AXList{AXValue(true), AXValue(AXSlotError{kAXErrorNoValue}),
                                  AXValue("AXWindow")}))
      << "a window without a tree or frame is a bare AXWindow without a position";
}

TEST_F(SimDesktopTest, ApplicationElementAnswersRoleTitleAndWindows) {
  writeDesktop(kCallDesktop);
  SimDesktop& desktop = open();
  AXElement app = desktop.application(501);
  AXValue reply;
  // The switch has neither been written nor configured to start on, so it reads as no value rather
  // than false.
  ASSERT_EQ(desktop.copyMultipleAttributeValues(app, {"AXRole", "AXTitle", "AXManualAccessibility"},
                                                &reply),
            kAXErrorSuccess);
  EXPECT_EQ(reply, AXValue(AXList{AXValue("AXApplication"), AXValue("Browser"),
                                  AXValue(AXSlotError{kAXErrorNoValue})}));
  // The minimized window counts as well: the accessibility list leaves out no windows, unlike an
  // on-screen window list.
  EXPECT_EQ(list(app, "AXWindows").size(), 2u);
  EXPECT_EQ(title(window(501)), "Call");
}

TEST_F(SimDesktopTest, ElementsOfAbsentOrTerminatedProcessesCannotComplete) {
  writeDesktop(kCallDesktop);
  SimDesktop& desktop = open();
  AXValue value;
  // Pid 900 is in the file but terminated, while 4242 is not there at all. Both give elements
  // without complaint and fail when used.
  for (int32_t pid : {900, 4242}) {
    EXPECT_EQ(desktop.copyAttributeValue(desktop.application(pid), "AXWindows", &value),
              kAXErrorCannotComplete)
        << pid;
    EXPECT_EQ(desktop.setAttributeValue(desktop.application(pid), kManualAccessibility, true),
              kAXErrorCannotComplete)
        << pid;
  }
  // The pid is a valid one, so it is the missing service that gets the element refused, before the
  // process is looked up.
  AXElement foreign{nullptr, 501, 0};
  EXPECT_EQ(desktop.copyAttributeValue(foreign, "AXRole", &value), kAXErrorIllegalArgument);
}

// One fault and what a read must make of it: the fault is JSON placed into the tree, the timeout
// is set before the read, and the status and elapsed time are those expected of single and
// multiple reads alike.
struct FaultCase {
  const char* name;
  friend void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }
  const char* fault;
  double timeout;
  AXError status;
  double elapsed;
};

class SimDesktopFaultTest : public SimDesktopTest,
                            public ::testing::WithParamInterface<FaultCase> {};

TEST_P(SimDesktopFaultTest, FaultyElementAnswersAfterItsDelay) {
  const FaultCase& c = GetParam();
  // The fault sits on a child of the window, so the calls that lead to the child are neither
  // delayed nor failed by it.
  writeDesktop(std::string(R"({"applications": [{"pid": 10, "windows": [{"tree":
      {"role": "AXWindow", "children": [{"role": "AXGroup", "fault": )") +
               c.fault + "}]}}]}]}");
  open();
  desktop_->setMessagingTimeout(c.timeout);
  AXElement child = *list(window(10), "AXChildren").at(0).element();

  double start = clock_.now();
  AXValue reply;
  EXPECT_EQ(desktop_->copyMultipleAttributeValues(child, kNodeAttributes, &reply), c.status);
  // The elapsed time is the fault's delay, capped at the timeout; the desktop configures no call
  // cost that would add to it.
  EXPECT_NEAR(clock_.now() - start, c.elapsed, 1e-9);
  // A failed call stores no list in the reply, which was empty to begin with.
  EXPECT_EQ(reply.list() != nullptr, c.status == kAXErrorSuccess);

  start = clock_.now();
  AXValue single;
  EXPECT_EQ(desktop_->copyAttributeValue(child, "AXRole", &single), c.status);
  EXPECT_NEAR(clock_.now() - start, c.elapsed, 1e-9);
}

// An error without a delay answers at once, and a delay below the timeout is spent in full before
// the status. A delay of 1.0 against a timeout of 0.25 ends at 0.25 with -25204. The last case
// passes a timeout of 0, which selects the default of 6.0, so a delay of 5.0 still succeeds.
INSTANTIATE_TEST_SUITE_P(
    Faults, SimDesktopFaultTest,
    ::testing::Values(FaultCase{"CannotComplete", R"({"error": -25204})", 0.25, -25204, 0},
                      FaultCase{"OtherCode", R"({"error": -25200})", 0.25, -25200, 0},
                      FaultCase{"SlowWithinTimeout", R"({"delay": 0.1})", 0.25, 0, 0.1},
                      FaultCase{"SlowPastTimeout", R"({"delay": 1.0})", 0.25, -25204, 0.25},
                      FaultCase{"SlowThenError", R"({"delay": 0.1, "error": -25200})", 0.25, -25200,
                                0.1},
                      FaultCase{"DefaultTimeoutIsLong", R"({"delay": 5.0})", 0, 0, 5.0}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(SimDesktopTest, EveryCallCostsTheConfiguredTimeOnTheClock) {
  writeDesktop(R"({"accessibilityCallCost": 0.002, "applications": [
      {"pid": 1, "windows": [{}]},
      {"pid": 2, "accessibilityCallCost": 0.01, "windows": [{}]}]})");
  open();
  // Both windows are fetched before the clock is read, as fetching them costs time too.
  AXElement first = window(1);
  AXElement second = window(2);
  AXValue value;
  double start = clock_.now();
  desktop_->copyMultipleAttributeValues(first, kNodeAttributes, &value);
  desktop_->copyAttributeValue(first, "AXRole", &value);
  // A multiple read of nine attributes costs as much as a single read: two calls at 0.002 make
  // 0.004.
  EXPECT_NEAR(clock_.now() - start, 0.004, 1e-12);

  start = clock_.now();
  desktop_->copyAttributeValue(second, "AXRole", &value);
  EXPECT_NEAR(clock_.now() - start, 0.01, 1e-12) << "an application's own cost wins";

  start = clock_.now();
  desktop_->runningApplications();
  desktop_->copyWindowList(17);
  EXPECT_EQ(clock_.now(), start) << "only accessibility calls cost time";
}

TEST_F(SimDesktopTest, CostAndDelayTogetherPastTheTimeoutCannotComplete) {
  writeDesktop(R"({"accessibilityCallCost": 0.2, "applications": [{"pid": 1,
      "windows": [{"tree": {"role": "AXWindow", "fault": {"delay": 0.1}}}]}]})");
  open();
  AXElement root = window(1);  // the application element has no delay
  // The cost of 0.2 and the delay of 0.1 both fit within 0.25, but their sum of 0.3 does not.
  desktop_->setMessagingTimeout(0.25);
  double start = clock_.now();
  AXValue value;
  EXPECT_EQ(desktop_->copyAttributeValue(root, "AXRole", &value), kAXErrorCannotComplete);
  // The caller waits for the timeout, not for the full 0.3.
  EXPECT_NEAR(clock_.now() - start, 0.25, 1e-9);
}

TEST_F(SimDesktopTest, ChangedDesktopIsSeenAtTheNextTopLevelCallAndOldElementsGoStale) {
  // Each top-level call looks at the files, whichever comes first after a change.
  const std::vector<std::pair<const char*, std::function<void(SimDesktop&)>>> calls = {
      {"running applications", [](SimDesktop& d) { d.runningApplications(); }},
      {"application element", [](SimDesktop& d) { d.application(1); }},
      {"window list", [](SimDesktop& d) { d.copyWindowList(kWindowListOptionOnScreenOnly); }},
  };
  // Each round starts from a fresh desktop on the old text, so the change is still unseen when the
  // call under test is made.
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    writeDesktop(R"({"applications": [{"pid": 1, "windows": [{"tree": {"title": "old"}}]}]})");
    SimDesktop& desktop = open();
    AXElement before = window(1);
    EXPECT_EQ(title(before), "old");

    writeDesktop(R"({"applications": [{"pid": 1, "windows": [{"tree": {"title": "new"}}]}]})");
    // The read must go straight to the old element here; fetching the window again would reload
    // the desktop.
    EXPECT_EQ(title(before), "old") << "element reads do not look at the files";

    call(desktop);
    AXValue value;
    // The reload raised the generation, so the old node element is refused although the new tree
    // has a node in the same place.
    EXPECT_EQ(desktop.copyAttributeValue(before, "AXTitle", &value), kAXErrorInvalidUIElement);
    EXPECT_EQ(title(window(1)), "new");
  }
}

TEST_F(SimDesktopTest, RewritingATreeFileSwapsTheWindowsTree) {
  writeFile("trees/call.json", R"({"role": "AXWindow", "title": "first"})");
  writeDesktop(R"({"applications": [{"pid": 1, "windows": [{"treeFile": "trees/call.json"}]}]})");
  SimDesktop& desktop = open();
  EXPECT_EQ(title(window(1)), "first");
  // The desktop file itself stays as it was, so the reload is due to the stamp of the tree file
  // alone.
  writeFile("trees/call.json", R"({"role": "AXWindow", "title": "second"})");
  desktop.application(1);
  EXPECT_EQ(title(window(1)), "second");
}

struct LoadErrorCase {
  const char* name;
  friend void PrintTo(const LoadErrorCase& c, std::ostream* os) { *os << c.name; }
  const char* desktop;
};

class SimDesktopLoadErrorTest : public SimDesktopTest,
                                public ::testing::WithParamInterface<LoadErrorCase> {};

// The bad desktop is written after a good one was loaded, so the test can tell keeping the old
// state from starting empty.
TEST_P(SimDesktopLoadErrorTest, ABadDesktopKeepsTheLastGoodOne) {
  writeFile("trees/outside.json", R"({"role": "AXWindow"})");
  writeDesktop(R"({"applications": [{"pid": 1}]})");
  SimDesktop& desktop = open();
  writeDesktop(GetParam().desktop);
  std::vector<RunningApplication> apps = desktop.runningApplications();
  ASSERT_EQ(apps.size(), 1u);
  EXPECT_EQ(apps[0].pid, 1);
  // In the cases whose desktop also lists pid 1, the pid alone could not tell the old model from a
  // new one; the load error does.
  EXPECT_FALSE(desktop.lastLoadError().empty());

  writeDesktop(R"({"applications": [{"pid": 2}]})");
  // The failed load remembered the stamps of what it had read, so the repaired file counts as a
  // change and is loaded.
  EXPECT_EQ(desktop.runningApplications().at(0).pid, 2) << "recovers at the next change";
  EXPECT_EQ(desktop.lastLoadError(), "");
}

// Covers broken syntax, a missing required field, values of the wrong type, and tree files that
// are absent or named by a path leading out of the desktop directory. One bad window or tree is
// enough to reject the whole desktop.
INSTANTIATE_TEST_SUITE_P(
    Malformed, SimDesktopLoadErrorTest,
    ::testing::Values(
        LoadErrorCase{"NotJson", "{"},
        LoadErrorCase{"PidMissing", R"({"applications": [{"name": "x"}]})"},
        LoadErrorCase{"TitleNotAString",
                      R"({"applications": [{"pid": 1, "windows": [{"tree": {"title": 5}}]}]})"},
        LoadErrorCase{"SizeNotAPair",
                      R"({"applications": [{"pid": 1, "windows": [{"tree": {"size": [1]}}]}]})"},
        LoadErrorCase{"TreeFileMissing",
                      R"({"applications": [{"pid": 1, "windows": [{"treeFile": "nope.json"}]}]})"},
        LoadErrorCase{"TreeFileOutside",
                      R"({"applications": [{"pid": 1, "windows": [{"treeFile": "../x.json"}]}]})"},
        LoadErrorCase{"TreeFileAbsolute",
                      R"({"applications": [{"pid": 1, "windows": [{"treeFile": "/etc/x"}]}]})"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(SimDesktopTest, ATreeFileThatIsALinkIsNotFollowed) {
  writeFile("real.json", R"({"role": "AXWindow", "title": "secret"})");
  // The link and its target both lie inside the desktop directory, so it is the link itself that
  // is refused, not where it leads.
  ASSERT_EQ(::symlink(dir_.file("real.json").c_str(), dir_.file("link.json").c_str()), 0);
  writeDesktop(R"({"applications": [{"pid": 1, "windows": [{"treeFile": "link.json"}]}]})");
  SimDesktop& desktop = open();
  // There was no earlier good desktop to fall back on, so the model remains empty.
  EXPECT_TRUE(desktop.runningApplications().empty());
  EXPECT_NE(desktop.lastLoadError(), "");
}

TEST_F(SimDesktopTest, PermissionIsReadAgainWhenItChanges) {
  SimDesktop& desktop = open();
  EXPECT_TRUE(desktop.isProcessTrusted()) << "no permissions file: everything granted";
  writeFile(kPermissionsFile, R"({"accessibility": false})");
  EXPECT_FALSE(desktop.isProcessTrusted());
  // Denying another permission must not affect the answer about accessibility.
  writeFile(kPermissionsFile, R"({"accessibility": true, "camera": false})");
  EXPECT_TRUE(desktop.isProcessTrusted());
}

// Web content: a browser whose web area shows its children only after a switch.
struct SwitchCase {
  const char* name;
  friend void PrintTo(const SwitchCase& c, std::ostream* os) { *os << c.name; }
  // JSON placed into the application's description, saying what hides the content and which
  // switches are accepted.
  const char* webContent;
  const char* switchName;
  AXError status;
  // Whether the web area shows its button after the write. It is independent of the status, since
  // a write can take effect and still answer an error.
  bool shown;
};

class SimDesktopWebContentTest : public SimDesktopTest,
                                 public ::testing::WithParamInterface<SwitchCase> {
 protected:
  void SetUp() override {
    writeDesktop(std::string(R"({"applications": [{"pid": 42, "bundleIdentifier": "com.example.b",
        "launchTime": 100, "webContent": )") +
                 GetParam().webContent + R"(, "windows": [{"tree": {"role": "AXWindow",
        "children": [{"role": "AXWebArea", "children": [{"role": "AXButton"}]}]}}]}]})");
    open();
  }
  // Fetches the window anew each time, which also makes the desktop notice the switch file that a
  // write has changed.
  size_t webChildren() {
    AXElement webArea = *list(window(42), "AXChildren").at(0).element();
    return list(webArea, "AXChildren").size();
  }
};

// After a refused write the content stays hidden and the switch reads as no value, so a refusal
// leaves no trace. After an accepted one the single button appears and the switch reads true.
TEST_P(SimDesktopWebContentTest, SwitchShowsWebContentOnlyWhenAccepted) {
  const SwitchCase& c = GetParam();
  AXElement app = desktop_->application(42);
  EXPECT_EQ(desktop_->setAttributeValue(app, c.switchName, true), c.status);
  EXPECT_EQ(webChildren(), c.shown ? 1u : 0u);
  AXValue value;
  AXError read = desktop_->copyAttributeValue(app, c.switchName, &value);
  if (c.shown) {
    EXPECT_EQ(read, kAXErrorSuccess);
    EXPECT_EQ(value.boolean(), true);
  } else {
    EXPECT_EQ(read, kAXErrorNoValue);
  }
}

// Without acceptedSwitches both switches are accepted, whereas an empty list accepts neither. The
// last case answers kAXErrorCannotComplete and must show the content all the same.
INSTANTIATE_TEST_SUITE_P(
    Switches, SimDesktopWebContentTest,
    ::testing::Values(
        SwitchCase{"BothAcceptManual", R"({"hiddenUntilSwitch": true})", kManualAccessibility, 0,
                   true},
        SwitchCase{"BothAcceptEnhanced", R"({"hiddenUntilSwitch": true})", kEnhancedUserInterface,
                   0, true},
        SwitchCase{"ManualOnlyRefusesEnhanced",
                   R"({"hiddenUntilSwitch": true, "acceptedSwitches": ["AXManualAccessibility"]})",
                   kEnhancedUserInterface, kAXErrorAttributeUnsupported, false},
        SwitchCase{"ManualOnlyTakesManual",
                   R"({"hiddenUntilSwitch": true, "acceptedSwitches": ["AXManualAccessibility"]})",
                   kManualAccessibility, 0, true},
        SwitchCase{
            "EnhancedOnlyRefusesManual",
            R"({"hiddenUntilSwitch": true, "acceptedSwitches": ["AXEnhancedUserInterface"]})",
            kManualAccessibility, kAXErrorAttributeUnsupported, false},
        SwitchCase{
            "EnhancedOnlyTakesEnhanced",
            R"({"hiddenUntilSwitch": true, "acceptedSwitches": ["AXEnhancedUserInterface"]})",
            kEnhancedUserInterface, 0, true},
        SwitchCase{"NoneRefusesManual", R"({"hiddenUntilSwitch": true, "acceptedSwitches": []})",
                   kManualAccessibility, kAXErrorAttributeUnsupported, false},
        SwitchCase{"ManualAnswersCannotCompleteButApplies",
                   R"({"hiddenUntilSwitch": true,
                       "switchWriteStatus": {"AXManualAccessibility": -25204}})",
                   kManualAccessibility, kAXErrorCannotComplete, true}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(SimDesktopTest, WebContentIsShownWhenASwitchStartsOnOrNothingHidesIt) {
  writeDesktop(R"({"applications": [
      {"pid": 1, "webContent": {"hiddenUntilSwitch": true, "switchesOn": ["AXManualAccessibility"]},
       "windows": [{"tree": {"children": [{"role": "AXWebArea", "children": [{}]}]}}]},
      {"pid": 2, "windows": [{"tree": {"children": [{"role": "AXWebArea", "children": [{}]}]}}]},
      {"pid": 3, "webContent": {"hiddenUntilSwitch": true},
       "windows": [{"tree": {"children": [{"role": "AXWebArea", "children": [{}]}]}}]}]})");
  open();
  // Pairs of pid and expected child count: a switch that starts on, no web content settings at
  // all, and content hidden with no switch on, which gives zero.
  for (auto [pid, shown] : {std::pair{1, 1u}, {2, 1u}, {3, 0u}}) {
    AXElement webArea = *list(window(pid), "AXChildren").at(0).element();
    EXPECT_EQ(list(webArea, "AXChildren").size(), shown) << pid;
  }
  AXValue value;
  // A switch configured to start on reads as true although nobody has written it.
  ASSERT_EQ(desktop_->copyAttributeValue(desktop_->application(1), kManualAccessibility, &value),
            kAXErrorSuccess);
  EXPECT_EQ(value.boolean(), true);
}

TEST_F(SimDesktopTest, SwitchWritesAreRecordedAndSeenByOtherProcesses) {
  writeDesktop(R"({"applications": [{"pid": 42, "bundleIdentifier": "com.example.b",
      "launchTime": 100}]})");
  SimDesktop& desktop = open();
  AXElement app = desktop.application(42);
  ASSERT_EQ(desktop.setAttributeValue(app, kManualAccessibility, true), kAXErrorSuccess);

  AppInstance instance{42, "com.example.b", 100.0};
  // Reads the file directly, bypassing the desktop, to prove that the write reached the disk.
  std::vector<SwitchRecord> records = loadSwitches(dir_.path());
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].instance, instance);
  EXPECT_EQ(records[0].values.at(kManualAccessibility), true);

  // A second desktop on the same directory stands for another process: it shares nothing with the
  // first but the files.
  SimDesktop other(dir_.path(), clock_);
  AXValue value;
  ASSERT_EQ(other.copyAttributeValue(other.application(42), kManualAccessibility, &value),
            kAXErrorSuccess);
  EXPECT_EQ(value.boolean(), true);

  ASSERT_EQ(other.setAttributeValue(other.application(42), kManualAccessibility, false),
            kAXErrorSuccess);
  records = loadSwitches(dir_.path());
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].values.at(kManualAccessibility), false) << "false stays recorded";
  // The count goes on across both objects: one write of true by the first and one of false by the
  // second.
  EXPECT_EQ(records[0].writes.at(kManualAccessibility), 2);

  // Needed so that the first desktop looks at the files again; the attribute read that follows
  // would answer from memory. The application element stays valid throughout.
  desktop.runningApplications();
  ASSERT_EQ(desktop.copyAttributeValue(app, kManualAccessibility, &value), kAXErrorSuccess);
  EXPECT_EQ(value.boolean(), false);
}

TEST_F(SimDesktopTest, ARestartedApplicationStartsWithoutTheOldSwitches) {
  writeDesktop(R"({"applications": [{"pid": 42, "launchTime": 100}]})");
  SimDesktop& desktop = open();
  ASSERT_EQ(desktop.setAttributeValue(desktop.application(42), kManualAccessibility, true),
            kAXErrorSuccess);
  // The pid stays the same and the launch time moves from 100 to 200, which makes it another
  // instance. The recorded switch still names the old one and no longer applies.
  writeDesktop(R"({"applications": [{"pid": 42, "launchTime": 200}]})");
  AXValue value;
  EXPECT_EQ(desktop.copyAttributeValue(desktop.application(42), kManualAccessibility, &value),
            kAXErrorNoValue);
}

TEST_F(SimDesktopTest, OnlyTheApplicationElementTakesSwitches) {
  writeDesktop(kCallDesktop);
  open();
  // The name is a valid switch, but a window cannot take it; in the next call the element is right
  // and the name is not a switch.
  EXPECT_EQ(desktop_->setAttributeValue(window(501), kManualAccessibility, true),
            kAXErrorAttributeUnsupported);
  EXPECT_EQ(desktop_->setAttributeValue(desktop_->application(501), "AXMinimized", true),
            kAXErrorAttributeUnsupported);
  // A refused write must not leave a record behind for other processes to find.
  EXPECT_TRUE(loadSwitches(dir_.path()).empty());
}

TEST_F(SimDesktopTest, ApplicationFaultFailsItsCallsWithoutApplyingWrites) {
  writeDesktop(R"({"applications": [{"pid": 5, "fault": {"error": -25200}, "windows": [{}]}]})");
  SimDesktop& desktop = open();
  AXValue value;
  EXPECT_EQ(desktop.copyAttributeValue(desktop.application(5), "AXWindows", &value), -25200);
  // The fault is answered before the switch is recorded, unlike a configured write status, which
  // is answered after the write took effect.
  EXPECT_EQ(desktop.setAttributeValue(desktop.application(5), kManualAccessibility, true), -25200);
  EXPECT_TRUE(loadSwitches(dir_.path()).empty());
}

TEST_F(SimDesktopTest, ReadsAndSwitchWritesFromTwoThreadsLoseNothing) {
  writeDesktop(R"({"applications": [{"pid": 42, "webContent": {"hiddenUntilSwitch": true},
      "windows": [{"tree": {"children": [{"role": "AXWebArea", "children": [{}, {}]}]}}]}]})");
  SimDesktop& desktop = open();
  // The element is fetched once and used for all the reads. It survives the writes because a
  // changed switch file does not start a new model generation.
  AXElement webArea = *list(window(42), "AXChildren").at(0).element();
  constexpr int kWrites = 100;
  std::thread writer([&] {
    for (int i = 0; i < kWrites; ++i) {
      // Even rounds write true and odd ones false. The last round is 99, so the switch must end as
      // false.
      desktop.setAttributeValue(desktop.application(42), kManualAccessibility, i % 2 == 0);
    }
  });
  size_t oddAnswers = 0;
  for (int i = 0; i < 2000; ++i) {
    AXValue children;
    ASSERT_EQ(desktop.copyAttributeValue(webArea, "AXChildren", &children), kAXErrorSuccess);
    size_t count = children.list()->size();
    // Counted rather than asserted one by one. A count of 1 would mean that a read had seen a
    // half-finished change.
    if (count != 0 && count != 2) ++oddAnswers;
  }
  // The file is examined after the writer has ended, when all hundred writes must be in it.
  writer.join();
  EXPECT_EQ(oddAnswers, 0u) << "the web area shows all its children or none";
  std::vector<SwitchRecord> records = loadSwitches(dir_.path());
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].writes.at(kManualAccessibility), kWrites);
  EXPECT_EQ(records[0].values.at(kManualAccessibility), false);
}

TEST_F(SimDesktopTest, CountsEveryAccessibilityCallByKind) {
  writeDesktop(kCallDesktop);
  SimDesktop& desktop = open();
  EXPECT_EQ(desktop.callCounts(), AccessibilityCallCounts{});
  AXElement root = window(501);  // one single read: the application's windows
  readNode(root);
  readNode(root);
  AXValue value;
  desktop.copyAttributeValue(root, "AXSize", &value);
  desktop.setAttributeValue(desktop.application(501), kManualAccessibility, true);
  // Calls that fail count as well: they were made.
  desktop.copyAttributeValue(desktop.application(900), "AXWindows", &value);
  // The workspace and the window list are not accessibility calls.
  desktop.runningApplications();
  desktop.copyWindowList(17);
  // Two multiple reads by readNode; three single reads, for the window list, the size and the
  // terminated application; and one write.
  EXPECT_EQ(desktop.callCounts(), (AccessibilityCallCounts{2, 3, 1}));
  EXPECT_EQ(desktop.callCounts().total(), 6u);
}

// A fake clock whose every sleep wakes up 60 µs late, as a loaded machine's does.
class LateClock : public FakeClock {
 public:
  void sleepFor(double seconds) const override {
    // A sleep of zero stays exact, so calls that owe nothing do not move the clock.
    if (seconds > 0) FakeClock::sleepFor(seconds + 60e-6);
  }
};

TEST_F(SimDesktopTest, AnApplicationsCallsTakeTheirCostTogetherThoughSleepsWakeLate) {
  // Pids 1 and 9 would share a lock if processes were spread over the locks by pid.
  for (int32_t other : {2, 9}) {
    SCOPED_TRACE(other);
    writeDesktop(R"({"accessibilityCallCost": 0.00014, "applications": [
        {"pid": 1, "windows": [{}]}, {"pid": )" +
                 std::to_string(other) + R"(, "windows": [{}]}]})");
    LateClock late;
    // Built here instead of through open(), because it needs the late clock rather than the
    // fixture's.
    SimDesktop desktop(dir_.path(), late);
    AXValue value;
    double start = late.now();
    // The first call sleeps 140 µs and wakes after 200. The second deducts the extra 60, asks for
    // 80 and wakes after 140. Two calls thus take 340 µs, which is twice the cost plus one late
    // wake-up, and the pattern holds for all hundred.
    for (int i = 0; i < 100; ++i)
      desktop.copyAttributeValue(desktop.application(1), "AXWindows", &value);
    // Each late wake-up is taken off the next call: 100 calls of 140 µs, plus the
    // last call's 60 µs, instead of 100 calls of 200 µs.
    EXPECT_NEAR(late.now() - start, 100 * 0.00014 + 60e-6, 1e-9);

    // What one application overslept is not taken off another's calls.
    start = late.now();
    desktop.copyAttributeValue(desktop.application(other), "AXWindows", &value);
    // The full 200 µs show that this process started without credit. Had it shared a shard with
    // pid 1, its sleep would have been shortened by the 60 µs left there.
    EXPECT_NEAR(late.now() - start, 0.00014 + 60e-6, 1e-9);
  }
}

// A clock whose sleeps of a second or more block until released, so that a test can
// hold one call in the middle of spending its time.
class GateClock : public Clock {
 public:
  // Time stands still on this clock, so a call never appears to have overslept and no credit
  // builds up between calls.
  double now() const override { return 0; }
  double wallNow() const override { return 0; }
  void sleepFor(double seconds) const override {
    if (seconds < 1) return;
    std::unique_lock lock(mutex_);
    ++sleeping_;
    changed_.notify_all();
    // The predicate covers spurious wake-ups as well as a release that came before the sleeper
    // started to wait.
    changed_.wait(lock, [this] { return released_; });
  }
  // Returns false when nobody has gone to sleep within the bound, so a broken test fails instead
  // of hanging.
  bool waitUntilSleeping(std::chrono::seconds bound) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, bound, [this] { return sleeping_ > 0; });
  }
  // Stays in effect: sleeps that begin after the release return without blocking.
  void release() const {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  // The clock's methods are const, so the state they change has to be mutable.
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  mutable int sleeping_ = 0;
  mutable bool released_ = false;
};

TEST_F(SimDesktopTest, ACallSpendingItsTimeHoldsUpNoOtherApplication) {
  // Real applications answer independently: while one of them takes its time, every
  // call of the others, the top-level ones that re-check the files included, goes on.
  writeDesktop(R"({"applications": [
      {"pid": 1, "windows": [{"tree": {"role": "AXWindow", "fault": {"delay": 2}}}]},
      {"pid": 2, "webContent": {"hiddenUntilSwitch": true}, "windows": [{}]}]})");
  GateClock gate;
  SimDesktop desktop(dir_.path(), gate);
  AXValue windows;
  // The delay belongs to the window's node, not to the application, so this read returns without
  // entering the gate.
  ASSERT_EQ(desktop.copyAttributeValue(desktop.application(1), "AXWindows", &windows),
            kAXErrorSuccess);
  AXElement slowWindow = *windows.list()->at(0).element();
  auto slow = std::async(std::launch::async, [&] {
    AXValue reply;
    return desktop.copyMultipleAttributeValues(slowWindow, kNodeAttributes, &reply);
  });
  // From here on the slow call is known to be in the middle of its delay; without this wait the
  // other calls might run before it begins.
  ASSERT_TRUE(gate.waitUntilSleeping(std::chrono::seconds(30)));

  auto others = std::async(std::launch::async, [&] {
    AXValue value;
    AXElement app = desktop.application(2);
    bool answered = desktop.copyAttributeValue(app, "AXWindows", &value) == kAXErrorSuccess;
    AXElement window = *value.list()->at(0).element();
    answered &=
        desktop.copyMultipleAttributeValues(window, kNodeAttributes, &value) == kAXErrorSuccess;
    // A switch write takes every shard's lock, the slow application's included, so it can finish
    // only if the sleeping call holds none. The process list and the permission check need all the
    // locks as well.
    answered &= desktop.setAttributeValue(app, kManualAccessibility, true) == kAXErrorSuccess;
    answered &= desktop.runningApplications().size() == 2;
    answered &= desktop.copyWindowList(17).has_value();
    answered &= desktop.isProcessTrusted();
    return answered;
  });
  // Generous: the other calls only wait for the slow one if they share its lock.
  bool finished = others.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  // Must come before the results are examined: a future from std::async waits for its thread when
  // destroyed, so leaving the test with the gate closed would hang.
  gate.release();
  EXPECT_TRUE(finished) << "another application's call waited for the slow one";
  // The delay of 2 lies within the default timeout of 6.0, so the slow call itself succeeds.
  EXPECT_EQ(slow.get(), kAXErrorSuccess);
  EXPECT_TRUE(others.get());
}

}  // namespace
}  // namespace mervanto::simdesk
