// GTK 3 on the display: one initialisation for the whole program, and the message box as a
// real window. useDisplayBoxes() (platform::startX11 calls it) routes platform::ui::messageBox
// to a modal GTK warning box; GTK itself starts on the first box or dialog.
#pragma once

namespace platform::ui {

// Starts GTK on $DISPLAY the first time (the C number formatting is kept); false when no
// display can be opened.
bool gtkReady();
// GTK is up and its display still there. Once the X server is gone GTK must not run at all:
// every iteration would draw, and every widget destroyed would send requests, on the dead
// connection (Xlib complains on stderr of each that does not fit its full buffer).
bool gtkAlive();

// Installs the GTK box as the message-box handler.
void useDisplayBoxes();

}  // namespace platform::ui
