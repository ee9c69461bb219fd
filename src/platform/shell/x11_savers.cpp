// Suspending the system's screen saver through the XScreenSaver extension.
#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

#include "platform/shell/shell.h"
#include "platform/win/x11_win.h"

namespace platform::shell {

bool suspendOtherSavers(bool suspend) {
  auto* dpy = static_cast<Display*>(win::x11::display());
  if (!dpy) return false;  // headless: no other saver to keep away
  int eventBase = 0, errorBase = 0, major = 0, minor = 0;
  if (!XScreenSaverQueryExtension(dpy, &eventBase, &errorBase)) return false;
  // Suspend needs version 1.1 of the extension.
  if (!XScreenSaverQueryVersion(dpy, &major, &minor) || major < 1 || (major == 1 && minor < 1)) return false;
  XScreenSaverSuspend(dpy, suspend ? True : False);
  XSync(dpy, False);
  return true;
}

}  // namespace platform::shell
