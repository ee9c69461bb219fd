/*
 * Compares a forced size or depth with the modes on offer and lifts the force when none of them
 * fits.
 */
#include "config/forced_display.h"

#include <algorithm>

namespace {

bool sizeForced(const Settings& s) { return s.FORCESIZE == 1; }
bool depthForced(const Settings& s) { return s.FORCECOLORBIT != 0; }

}  // namespace

bool forcedDisplayOffered(const Settings& s, std::span<const DisplayMode> offered) {
  if (!sizeForced(s) && !depthForced(s)) return true;
  // One mode has to meet both demands: with 800x600 and 16 bits forced, 800x600 at 32 bits and
  // 1024x768 at 16 bits are no match. An empty list matches nothing.
  return std::any_of(offered.begin(), offered.end(), [&](const DisplayMode& m) {
    if (sizeForced(s) && (m.width != s.WIDTH || m.height != s.HEIGHT)) return false;
    return !depthForced(s) || m.bitsPerPixel == s.COLORBIT;
  });
}

std::string fitForcedDisplay(Settings& s, std::span<const DisplayMode> offered) {
  if (forcedDisplayOffered(s, offered)) return {};
  // In the INI file's own notation of a mode.
  std::string wanted;
  // Built before the flags are cleared, since sizeForced and depthForced read them. Both forced
  // gives, for example, "800x600,16bit".
  if (sizeForced(s)) wanted = std::to_string(s.WIDTH) + "x" + std::to_string(s.HEIGHT);
  if (depthForced(s)) {
    if (!wanted.empty()) wanted += ',';
    wanted += std::to_string(s.COLORBIT);
    wanted += "bit";
  }
  s.FORCESIZE = 0;
  s.FORCECOLORBIT = 0;
  return "the display cannot give the forced mode " + wanted +
         " (FORCESIZE, FORCECOLORBIT); using the desktop's own";
}
