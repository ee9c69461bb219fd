// The monitor and workspace a desktop's picture is read for (kept apart from the settings
// headers, so the X11 side does not meet their names).
#pragma once

#include <string>
#include <vector>

#include "platform/desktop/desktop_files.h"

namespace platform::desktop {

// A monitor of the screen: RandR's monitors in their order (a desktop's "monitor N"), with their
// names (the output names desktops key their settings by) and places in root coordinates.
struct MonitorArea {
  MonitorChoice choice;  // name, number and the current workspace
  int x = 0, y = 0, width = 0, height = 0;
  bool primary = false;
};
// The monitors of $DISPLAY's screen; empty without a display or RandR 1.5.
std::vector<MonitorArea> monitorAreas();

// The RandR primary monitor (else the first) and the current workspace, from $DISPLAY; index 0,
// no name and workspace 0 without a display.
MonitorChoice currentMonitor();

// The command lines (/proc/<pid>/cmdline, NUL-separated) of the programs of this machine whose
// windows of type DESKTOP are on the display: the icon windows of pcmanfm, xfdesktop, caja...
std::vector<std::string> desktopWindowCommandLines();

}  // namespace platform::desktop
