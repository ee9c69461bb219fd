// The initialisation sequence: everything a frame needs, in a fixed order, after the
// render window exists: the display, the background built once, the window's final
// placement, the scene's start view, the exit rules, the font and logo, the flake field and
// the scene's start values (scene::prepare); it ends by setting runState.
// In config mode it only makes the smallest display and opens the settings dialog.
#pragma once

#include <cstdint>

// Table index of the logo bitmap (the overlay draws it); 0 when it did not load.
extern int32_t logoSurface;

// Once, after start-up showed the window. A failed flake-field build shuts down and
// returns without setting runState.
void initialise();
