// The settings dialog of config mode: template 101, its initialisation from the settings, the
// dialog procedure (sliders change the settings as they move, OK writes the INI file and ends
// the program, Cancel and the close box end it without writing), the display-mode list, and
// the idle step the message loop runs while the dialog is up.
//
// The dialog is a hidden window of the window core (dialogWindow) with the procedure below;
// the visible GTK window posts its events to it, so they arrive through the program's own
// message loop. The idle step lets GTK handle its pending events without waiting.
#pragma once

#include <cstdint>
#include <string>

#include "dialog/dialog_controls.h"
#include "platform/ui/dialog_window.h"

constexpr int kSettingsDialog = 101;

// The layout of dialog 101, without its three never-shown controls.
const platform::dialog::Template& settingsTemplate();

// Opens the dialog; 0 when it is already open, else 1 (also when no display can show it:
// dialogWindow then stays 0).
int openDialog(int templateId);
// The close box: hides the dialog and lets the loop destroy it.
void closeDialogRequest();
// settings.displayModes from the display: 1 on success, 0 (last index -1) when none.
int enumerateDisplayModes();
// The idle step while runState is 2.
void dialogIdle();

// The parts the procedure is made of, on any set of controls.
void initialiseControls(DialogControls& controls);
void readControls(DialogControls& controls);
// WM_HSCROLL (lParam: the slider's id) and WM_COMMAND; 1 when handled.
intptr_t handleDialogMessage(DialogControls& controls, uint32_t message, uintptr_t wParam, intptr_t lParam);
// The text of the flake-count label for a SNOWNUM.
std::string flakeCountText(int snowNum);

// Offers the dialog to the frame driver and the initialisation sequence.
void registerDialog();
