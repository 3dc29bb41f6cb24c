// Shows a MeetingReading field by field in test failures.
#pragma once

#include <ostream>

#include "Parleyscope/meeting_reading.h"

namespace mervanto {

// Found by GoogleTest through argument-dependent lookup.
void PrintTo(const MeetingReading& reading, std::ostream* out);

}  // namespace mervanto
