// GTK 3 on the display: one initialisation for the whole program, and the message box as a
// real window. useDisplayBoxes() (platform::startX11 calls it) routes platform::ui::messageBox
// to a modal GTK warning box; GTK itself starts on the first box or dialog.
#pragma once

namespace platform::ui {

// Starts GTK on $DISPLAY the first time (the C number formatting is kept); false when no
// display can be opened.
bool gtkReady();

// Installs the GTK box as the message-box handler.
void useDisplayBoxes();

}  // namespace platform::ui
