// Panespotter on the Linux desktop, for the tests that open a settings window of their
// own: the same monitor and services as the program, the settings application being
// the X test window program (SETTINGS_PROGRAM_PATH) for windows of GNOME Settings'
// class. MERVANTO_PLATFORM is not read.
#include "settings-monitor/x11_panespotter.h"

int main() {
  using namespace mervanto;
  runPanespotterOnX11({{"gnome-control-center", "Gnome-control-center", {SETTINGS_PROGRAM_PATH}}});
}
