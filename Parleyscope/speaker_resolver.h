// Adjusts the speakers of one app's reading: none while the user speaks, and the one
// remote participant of a one-to-one call when no speaking indicator shows.
#pragma once

#include <map>
#include <set>
#include <string>

#include "Parleyscope/meeting_reading.h"

namespace mervanto {

class SpeakerResolver {
 public:
  // The reading with its speakers adjusted; every other field is left as it is.
  MeetingReading resolve(const MeetingReading& reading);

 private:
  // Per app, every remote participant name seen since the monitor started.
  std::map<std::string, std::set<std::string>> seenRemotes_;
};

}  // namespace mervanto
