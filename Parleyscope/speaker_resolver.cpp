// Adjusts the speakers of one app's reading from what the user's own tile shows and from
// the remote participants seen so far.
#include "Parleyscope/speaker_resolver.h"

namespace mervanto {

MeetingReading SpeakerResolver::resolve(const MeetingReading& reading) {
  // Names are remembered first, so those of readings in which the user speaks count too.
  std::set<std::string>& seen = seenRemotes_[reading.app];
  seen.insert(reading.remotes.begin(), reading.remotes.end());

  MeetingReading resolved = reading;
  if (reading.selfSpeaking) {
    resolved.speakers.clear();
    return resolved;
  }
  if (!reading.speakers.empty()) return resolved;
  // In a one-to-one call without any indicator the lone remote is taken to be speaking,
  // but only as long as no other remote has ever been seen in this app.
  if (!reading.truncated && reading.selfSeen && reading.remotes.size() == 1 &&
      reading.participants <= 2 && seen.size() == 1) {
    resolved.speakers = reading.remotes;
  }
  return resolved;
}

}  // namespace mervanto
