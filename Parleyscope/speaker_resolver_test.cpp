// Tests of the speaker resolver over sequences of readings.
#include "Parleyscope/speaker_resolver.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "test-support/reading_printer.h"

namespace mervanto {
namespace {

using Names = std::vector<std::string>;

struct Step {
  MeetingReading reading;
  Names expectedSpeakers;
};

struct Scenario {
  const char* what;
  std::vector<Step> steps;
};

MeetingReading reading(std::string app, int participants, Names remotes, Names speakers = {}) {
  MeetingReading r;
  r.app = std::move(app);
  r.participants = participants;
  r.remotes = std::move(remotes);
  r.speakers = std::move(speakers);
  r.selfSeen = true;
  return r;
}

// A call with the user and Bob, where no tile shows the speaking indicator.
MeetingReading oneToOne(std::string app = "meet", std::string remote = "Bob") {
  return reading(std::move(app), 2, {std::move(remote)});
}

MeetingReading withSelfSpeaking(MeetingReading r) {
  r.selfSpeaking = true;
  return r;
}

MeetingReading withoutSelf(MeetingReading r) {
  r.selfSeen = false;
  return r;
}

MeetingReading withTruncated(MeetingReading r) {
  r.truncated = true;
  r.unnamed = 1;
  return r;
}

MeetingReading withBlind(MeetingReading r) {
  r.blind = true;
  return r;
}

TEST(SpeakerResolver, AdjustsSpeakersOverSequencesOfReadings) {
  const Scenario scenarios[] = {
      {"the user speaking silences remotes, whose names are still remembered",
       {{withSelfSpeaking(reading("meet", 3, {"Bob"}, {"Bob"})), {}},
        {oneToOne("meet", "Carol"), {}}}},
      {"a one-to-one call names its remote until a second remote appears, for good",
       {{oneToOne(), {"Bob"}},
        {oneToOne(), {"Bob"}},
        {reading("meet", 3, {"Bob", "Carol"}, {"Carol"}), {"Carol"}},
        {oneToOne(), {}}}},
      {"a second remote seen while the user speaks ends the rule as well",
       {{withSelfSpeaking(reading("meet", 2, {"Carol"})), {}}, {oneToOne(), {}}}},
      {"fewer than two participants still qualify", {{reading("meet", 1, {"Bob"}), {"Bob"}}}},
      {"not when the user's tile was not seen", {{withoutSelf(oneToOne()), {}}}},
      {"not when the reading is truncated", {{withTruncated(oneToOne()), {}}}},
      {"not with three participants and one named remote", {{reading("meet", 3, {"Bob"}), {}}}},
      {"not without any named remote", {{reading("meet", 2, {}), {}}}},
      {"the rule keeps the other fields", {{withBlind(oneToOne()), {"Bob"}}}},
      {"apps do not influence each other",
       {{reading("teams", 3, {"Carol", "Dan"}), {}},
        {oneToOne("teams", "Carol"), {}},
        {oneToOne("meet", "Bob"), {"Bob"}}}},
      {"readings with speakers come back unchanged",
       {{reading("zoom", 7, {"Bob", "Carol"}, {"Bob"}), {"Bob"}},
        {withTruncated(reading("zoom", 1, {"Bob"}, {"Bob"})), {"Bob"}},
        {withoutSelf(reading("zoom", 2, {"Dan"}, {"Eve"})), {"Eve"}}}},
  };
  for (const Scenario& scenario : scenarios) {
    SpeakerResolver resolver;
    int index = 0;
    for (const Step& step : scenario.steps) {
      MeetingReading expected = step.reading;
      expected.speakers = step.expectedSpeakers;
      EXPECT_EQ(resolver.resolve(step.reading), expected) << scenario.what << ", step " << index;
      ++index;
    }
  }
}

}  // namespace
}  // namespace mervanto
