// xscreensaver's "Grab Desktop Images" preference, which says whether its hacks may show what
// was on the screen (also behind a locked screen). Read as xscreensaver's own image loader
// reads it: the `grabDesktopImages` line of ~/.xscreensaver, else the `*grabDesktopImages`
// resource of its app-defaults file (/etc/X11/app-defaults/XScreenSaver, else
// /usr/share/X11/app-defaults/XScreenSaver). When neither says, it is off, as Debian ships it.
// Values are xscreensaver's booleans: on/true/yes and off/false/no in any case; anything else
// counts as off, as it does there.
#pragma once

#include <optional>
#include <string>

namespace platform::shell {

// The preference for the user whose home directory is `home`.
bool xscreensaverGrabsDesktop(const std::string& home);

// What a resource file's text says of grabDesktopImages (with or without a leading "*" or a
// class or program name before it); nothing when it does not name it.
std::optional<bool> grabDesktopImagesIn(const std::string& text);

}  // namespace platform::shell
