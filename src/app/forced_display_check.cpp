/*
 * Lists the modes the current backend can show and passes them with the global settings to
 * fitForcedDisplay, printing the reason when one comes back.
 */
#include "app/forced_display_check.h"

#include <cstdio>
#include <vector>

#include "config/app_state.h"
#include "config/forced_display.h"
#include "config/settings.h"
#include "platform/display/modes.h"
#include "platform/win/win.h"

namespace {

std::vector<DisplayMode> offeredModes() {
  std::vector<DisplayMode> modes;
  if (platform::win::backendName() == "x11") {
    for (const auto& m : platform::display_modes::enumerate())
      modes.push_back({m.width, m.height, m.bitsPerPixel});
    return modes;
  }
  // Offscreen the screen is the offscreen size, drawn at either back-buffer depth.
  const int w = platform::win::getSystemMetrics(platform::win::SM_CXSCREEN);
  const int h = platform::win::getSystemMetrics(platform::win::SM_CYSCREEN);
  // An 800 by 600 offscreen run yields {800, 600, 16} and {800, 600, 32}.
  return {{w, h, 16}, {w, h, 32}};
}

}  // namespace

// Belongs before initialise(), whose chooseColorBits and openDisplay read these settings; a
// fallback made later would miss the opened display.
void fitForcedDisplayToScreen() {
  if (appState.configMode || (!settings.FORCESIZE && !settings.FORCECOLORBIT)) return;
  const std::string reason = fitForcedDisplay(settings, offeredModes());
  if (!reason.empty()) std::fprintf(stderr, "vyrel2: %s\n", reason.c_str());
}
