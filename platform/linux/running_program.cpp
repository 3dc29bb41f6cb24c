// The program a process runs, as its /proc/<pid>/exe link names it.
#include "platform/linux/running_program.h"

#include <string_view>

namespace mervanto::linuxdesk {

std::string runningProgramPath(std::string link) {
  constexpr std::string_view kDeleted = " (deleted)";
  if (link.ends_with(kDeleted)) link.resize(link.size() - kDeleted.size());
  return link;
}

}  // namespace mervanto::linuxdesk
