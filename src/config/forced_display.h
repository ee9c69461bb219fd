// A forced display size or depth (FORCESIZE, FORCECOLORBIT in the INI file) that the screen
// cannot give falls back to the desktop's own, the way the settings dialog replaces a saved
// mode that is no longer on offer with "fit the desktop". Without this a depth such as 8 or a
// size of 0 x 0 leaves the display without a back buffer: no frame is ever drawn.
//
// FORCESIZE = 1 asks for WIDTH x HEIGHT (at COLORBIT bits when FORCECOLORBIT is set as well);
// FORCECOLORBIT alone asks for COLORBIT bits at the desktop's size. The request stands when one
// of the offered modes matches it; otherwise both flags become 0. In memory only: the file
// keeps what the user wrote.
#pragma once

#include <span>
#include <string>

#include "config/settings.h"

// True when nothing is forced or the forced size and depth are among `offered`.
bool forcedDisplayOffered(const Settings& s, std::span<const DisplayMode> offered);

// Clears FORCESIZE and FORCECOLORBIT when the forced display is not offered. Returns the
// one-line reason when it did, else an empty text.
std::string fitForcedDisplay(Settings& s, std::span<const DisplayMode> offered);
