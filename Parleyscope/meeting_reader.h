// The shape every meeting reader shares: it turns the root of one window into a
// reading, and tells the snapshot which subtrees to skip and which sizes to read.
// A reader is used from the poll's thread, but for prune and sized.
#pragma once

#include <optional>
#include <vector>

#include "Parleyscope/ax_node.h"
#include "Parleyscope/meeting_reading.h"

namespace mervanto {

class MeetingReader {
 public:
  virtual ~MeetingReader() = default;

  // The reading of one window, or nothing when the window shows no meeting.
  virtual std::optional<MeetingReading> read(const AXNode& root) = 0;

  // prune and sized are called by the read workers, several at once and while the
  // poll's thread waits for them: they must not change the reader.

  // Whether the snapshot may skip the subtree of this node.
  virtual bool prune(const AXNode&) const { return false; }

  // Whether the snapshot reads the size of this node.
  virtual bool sized(const AXNode&) const { return false; }

  // Sees every window root of the app in one poll before any of them is read.
  virtual void learnFromWindows(const std::vector<const AXNode*>&) {}
};

}  // namespace mervanto
