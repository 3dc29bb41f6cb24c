// The monitor's command line.
#include "Parleyscope/monitor_options.h"

#include "Parleyscope/unicode_trim.h"

#include <locale.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace mervanto {
namespace {

// Shorter periods are refused: every poll costs the meeting applications work.
constexpr double kShortestPollMs = 100;

// The index of the value of `option`, or nothing when the option is absent or last.
std::optional<size_t> optionIndex(const std::vector<std::string>& arguments,
                                  std::string_view option, bool* present) {
  auto it = std::find(arguments.begin() + (arguments.empty() ? 0 : 1), arguments.end(), option);
  *present = it != arguments.end();
  if (!*present || it + 1 == arguments.end()) return std::nullopt;
  return static_cast<size_t>(it + 1 - arguments.begin());
}

}  // namespace

std::optional<double> parseRealNumber(const std::string& text) {
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  if (text.empty() || !cLocale) return std::nullopt;
  const char* begin = text.c_str();
  char* end = nullptr;
  errno = 0;
  double value = strtod_l(begin, &end, cLocale);
  // strtod skips leading whitespace; the whole argument must be the number.
  if (end == begin || *end != '\0' || text.size() != static_cast<size_t>(end - begin)) {
    return std::nullopt;
  }
  if (std::isspace(static_cast<unsigned char>(text.front()))) return std::nullopt;
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

MeetingAppSet parseAppList(std::string_view list) {
  MeetingAppSet apps;
  size_t start = 0;
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    if (comma == std::string_view::npos) comma = list.size();
    std::string_view piece = list.substr(start, comma - start);
    if (!piece.empty()) {
      if (auto app = meetingAppFromRawValue(trimHorizontalWhitespace(piece))) apps.insert(*app);
    }
    start = comma + 1;
  }
  return apps;
}

MonitorOptions parseMonitorOptions(const std::vector<std::string>& arguments) {
  MonitorOptions options;
  bool present = false;
  if (auto index = optionIndex(arguments, "--poll-interval-ms", &present)) {
    if (auto ms = parseRealNumber(arguments[*index]); ms && *ms >= kShortestPollMs) {
      options.pollInterval = *ms / 1000;
    }
  }
  auto appsIndex = optionIndex(arguments, "--apps", &present);
  if (present)
    options.initialApps = appsIndex ? parseAppList(arguments[*appsIndex]) : MeetingAppSet{};
  optionIndex(arguments, "--dump", &options.dump);
  return options;
}

}  // namespace mervanto
