// MeetingReading: what one meeting app shows in one poll.
#pragma once

#include <string>
#include <vector>

namespace mervanto {

struct MeetingReading {
  std::string app;
  std::vector<std::string> speakers;
  int participants = 0;
  std::vector<std::string> remotes;
  bool selfSeen = false;
  bool selfSpeaking = false;
  bool blind = false;
  bool truncated = false;
  int unnamed = 0;

  bool operator==(const MeetingReading&) const = default;
};

}  // namespace mervanto
