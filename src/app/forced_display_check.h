// Start-up's check of a forced display mode against the modes the screen offers (the modes the
// settings dialog lists on a display; offscreen, the offscreen size at 16 and 32 bits).
#pragma once

// Outside config mode: a forced size or depth the screen cannot give falls back to the
// desktop's own, said once on stderr (see config/forced_display.h).
void fitForcedDisplayToScreen();
