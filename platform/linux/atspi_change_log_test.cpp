// The change log of kept copies, on object event signals as Chromium 156 sent them
// (recorded on the accessibility bus while a page loaded, a tile was added and
// removed, a plate's text replaced and the window focused).
#include "platform/linux/atspi_change_log.h"

#include <gtest/gtest.h>

#include <string>

namespace mervanto::linuxdesk {
namespace {

// Checks how events are sorted, handed over and limited, using only the log's record() and take().
// recorded() builds a signal from a short object number, and whereLands() reduces the taken
// changes to the one set that holds a path. Each test, and each row of the first one, works on a
// fresh log, because counts and sets carry over between events until they are taken. The two bus
// names stand for two applications whose changes must not mix.
constexpr char kBrowser[] = ":1.2";
constexpr char kOtherBrowser[] = ":1.7";

// The path is given without its common prefix: "163" becomes "/org/a11y/atspi/accessible/163",
// which is the form the expected sets have to spell out.
AtspiSignal recorded(std::string path, std::string member, std::string detail,
                     std::string sender = kBrowser) {
  return AtspiSignal{std::move(sender), "/org/a11y/atspi/accessible/" + path, std::move(member),
                     std::move(detail)};
}

enum class Lands { children, properties, vanished, nowhere };

// Sums the membership in all three sets first, so that a path filed twice fails the test instead
// of being hidden by the order of the checks below.
Lands whereLands(const AtspiChanges& changes, const std::string& path) {
  int found = int(changes.children.count(path)) + int(changes.properties.count(path)) +
              int(changes.vanished.count(path));
  if (found > 1) ADD_FAILURE() << path << " recorded as more than one change";
  if (changes.children.count(path)) return Lands::children;
  if (changes.properties.count(path)) return Lands::properties;
  if (changes.vanished.count(path)) return Lands::vanished;
  return Lands::nowhere;
}

TEST(AtspiChangeLogTest, EachRecordedEventMakesItsPartOfTheCopyStale) {
  struct Case {
    AtspiSignal signal;
    Lands lands;
  } cases[] = {
      // A tile added to and removed from the grid.
      {recorded("163", "ChildrenChanged", "add"), Lands::children},
      {recorded("164", "ChildrenChanged", "remove"), Lands::children},
      {recorded("79", "PropertyChange", "accessible-name"), Lands::properties},
      {recorded("80", "PropertyChange", "accessible-description"), Lands::properties},
      {recorded("81", "PropertyChange", "accessible-role"), Lands::properties},
      // The placeholder document a page load replaced.
      {recorded("91", "StateChanged", "defunct"), Lands::vanished},
      // States the copy does not keep, and events it does not follow.
      {recorded("243", "StateChanged", "busy"), Lands::nowhere},
      {recorded("2", "StateChanged", "focused"), Lands::nowhere},
      {recorded("246", "TextChanged", "insert"), Lands::nowhere},
  };
  for (const Case& c : cases) {
    // Names the member and detail in a failure, since all rows share the same assertions.
    SCOPED_TRACE(c.signal.member + " " + c.signal.detail);
    AtspiChangeLog log;
    log.record(c.signal);
    AtspiChanges changes = log.take(kBrowser);
    EXPECT_FALSE(changes.overflowed);
    EXPECT_EQ(whereLands(changes, c.signal.path), c.lands);
  }
}

TEST(AtspiChangeLogTest, ChangesAreTakenPerApplicationAndOnlyOnce) {
  AtspiChangeLog log;
  log.record(recorded("163", "ChildrenChanged", "add"));
  // The same path a second time: the set holds it once, whether the event said "add" or "remove",
  // because the detail is not kept.
  log.record(recorded("163", "ChildrenChanged", "remove"));
  log.record(recorded("79", "PropertyChange", "accessible-name"));
  log.record(recorded("12", "ChildrenChanged", "add", kOtherBrowser));

  AtspiChanges browser = log.take(kBrowser);
  EXPECT_EQ(browser.children, (std::unordered_set<std::string>{"/org/a11y/atspi/accessible/163"}));
  EXPECT_EQ(browser.properties, (std::unordered_set<std::string>{"/org/a11y/atspi/accessible/79"}));
  EXPECT_TRUE(browser.vanished.empty());

  // The first take erased the entry, so this one finds nothing and gets default-constructed
  // changes.
  AtspiChanges again = log.take(kBrowser);
  EXPECT_TRUE(again.children.empty() && again.properties.empty() && again.vanished.empty());

  AtspiChanges other = log.take(kOtherBrowser);
  EXPECT_EQ(other.children, (std::unordered_set<std::string>{"/org/a11y/atspi/accessible/12"}));
  EXPECT_TRUE(other.properties.empty());
}

TEST(AtspiChangeLogTest, MoreChangesThanItKeepsLoseTheCopyUntilTaken) {
  AtspiChangeLog log;
  // Exactly 20000 events on only 100 paths (0 to 99): the last one brings the count to the limit
  // but not over it, so all 100 paths are still there.
  for (size_t i = 0; i < AtspiChangeLog::kLimit; ++i)
    log.record(recorded(std::to_string(i % 100), "ChildrenChanged", "add"));
  log.record(recorded("5", "ChildrenChanged", "add", kOtherBrowser));
  AtspiChanges full = log.take(kBrowser);
  EXPECT_FALSE(full.overflowed);
  EXPECT_EQ(full.children.size(), 100u);

  // The "<=" makes this 20001 events, one over the limit. The take above reset the count, so the
  // overflow comes from this loop alone.
  for (size_t i = 0; i <= AtspiChangeLog::kLimit; ++i)
    log.record(recorded(std::to_string(i), "PropertyChange", "accessible-name"));
  // Arrives after the overflow, so record() returns before inserting it and the children set stays
  // empty.
  log.record(recorded("1", "ChildrenChanged", "add"));
  AtspiChanges lost = log.take(kBrowser);
  EXPECT_TRUE(lost.overflowed);
  EXPECT_TRUE(lost.children.empty() && lost.properties.empty()) << "nothing kept once lost";
  EXPECT_FALSE(log.take(kOtherBrowser).overflowed) << "another application's changes stay";

  // Taken, the log starts over.
  log.record(recorded("7", "ChildrenChanged", "remove"));
  // Taking the lost changes also cleared the flag; otherwise the event just recorded would have
  // been dropped.
  AtspiChanges next = log.take(kBrowser);
  EXPECT_FALSE(next.overflowed);
  EXPECT_EQ(next.children.size(), 1u);
}

}  // namespace
}  // namespace mervanto::linuxdesk
