// The desktop's side of running as a screen saver: keeping the system's own screen saver
// (and display blanking) from starting while we run, and the power events.
//
// Other savers: on X11, XScreenSaverSuspend for our connection (the server drops the
// suspension by itself when the connection closes, so a crash cannot leave it on).
// Power events: logind's PrepareForSleep signal on the system bus becomes WM_POWERBROADCAST
// to the given window, PBT_APMQUERYSUSPEND before a sleep and PBT_APMRESUMESUSPEND after
// it, posted with win::postMessageFromAnyThread from the bus's own worker thread.
//
// Both are no-ops with the headless backend and when the service is missing (no system
// bus, no XScreenSaver extension); nothing here shows a message.
#pragma once

#include "platform/win/win.h"

namespace platform::shell {

// true: the system's screen saver stays off until suspendOtherSavers(false). Returns
// whether the request reached the display.
bool suspendOtherSavers(bool suspend);

// Starts delivering power events to `target`; replaces any earlier target. Returns false
// when there is no system bus (nothing will arrive).
bool startPowerEvents(win::Hwnd target);
void stopPowerEvents();

}  // namespace platform::shell
