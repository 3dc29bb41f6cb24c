// A browser window's facts as the X display shows it.
#include "platform/linux/placed_window.h"

#include "platform/linux/atspi_roles.h"

namespace mervanto::linuxdesk {

AtspiObjectFacts placedWindowFacts(const AtspiObjectFacts& window,
                                   const std::optional<X11WindowPlacement>& placement) {
  AtspiObjectFacts facts = window;
  if (placement) facts.extents = placement->frame;
  if (!placement || !placement->onScreen) facts.states |= uint64_t{1} << kAtspiStateIconified;
  return facts;
}

}  // namespace mervanto::linuxdesk
