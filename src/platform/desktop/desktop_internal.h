// Inside the desktop module: the stores each desktop keeps its picture in.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/desktop/desktop_files.h"
#include "platform/desktop/desktop_session.h"
#include "platform/desktop/desktop_settings.h"

namespace platform::desktop {

// The desktops this module knows, by $XDG_CURRENT_DESKTOP.
enum class Desktop { Unknown, Gnome, Cinnamon, Mate, Xfce, Lxde, Lxqt, Kde, Sway, Hyprland };
Desktop namedDesktop();

// One GSettings schema's values as profile text (Gnome, Cinnamon or Mate); false when the
// schema is not installed.
bool gsettingsProfile(SettingsSource which, std::string& profile);

// All properties of an xfconf channel from the xfconfd running on the session bus (never one
// started for us); nullopt when no bus or no xfconfd answers within a second.
std::optional<XfconfProperties> xfconfFromBus(const char* channel);

// $XDG_CONFIG_HOME (configHome) first, then each of $XDG_CONFIG_DIRS (default /etc/xdg).
std::vector<std::string> configDirectories();

// The files a desktop's picture is read from, for the change watch (they need not exist); a
// path ending in '/' is a folder whose files count. Asks the display (the running file
// manager's profile): for the program's thread.
std::vector<std::string> desktopFilesWatched();

}  // namespace platform::desktop
