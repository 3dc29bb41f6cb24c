// Shows a MeetingReading field by field in test failures.
#include "test-support/reading_printer.h"

#include <string>
#include <vector>

namespace mervanto {

// Writes one reading as a single line in braces, with each speaker and remote name quoted and
// followed by a space: names a and b come out as ["a" "b" ], an empty list as [].
void PrintTo(const MeetingReading& r, std::ostream* out) {
  auto list = [out](const std::vector<std::string>& names) {
    *out << "[";
    for (const std::string& name : names)
      *out << "\"" << name << "\" ";
    *out << "]";
  };
  *out << "{app " << r.app << ", speakers ";
  list(r.speakers);
  *out << ", participants " << r.participants << ", remotes ";
  list(r.remotes);
  *out << ", selfSeen " << r.selfSeen << ", selfSpeaking " << r.selfSpeaking << ", blind "
       << r.blind << ", truncated " << r.truncated << ", unnamed " << r.unnamed << "}";
}

}  // namespace mervanto
