#include "wallpaper/embedding.h"

#include <algorithm>
#include <vector>

#include "config/app_state.h"
#include "config/settings.h"
#include "platform/os/os.h"
#include "platform/shell/desktop.h"
#include "wallpaper/tray_menu.h"

namespace win = platform::win;
namespace shell = platform::shell;

win::Hwnd trayWindow = 0;
int32_t trayMutex = 0;
int32_t frontMode = 0;
int32_t frontCountdown = 0;
int32_t iconHideArmed = 0;

namespace {

// The render window while it is embedded or on its way back.
win::Hwnd renderWindow = 0;
// The icons are kept covered (the icon list "hidden").
bool iconsHidden = false;

// Place checks made at once, counted per second: two programs that each want to be
// somewhere else must not restack each other for ever.
constexpr int kPlacesPerSecond = 5;
uint32_t placeSecond = 0;
int placesThisSecond = 0;

struct Spot {
  shell::Place place;
  win::Hwnd sibling;
};

Spot wantedSpot() {
  const win::Hwnd icon = shell::iconWindow();
  if (!icon) return {shell::Place::Bottom, 0};
  if (iconsHidden || !shell::isSeeThrough(icon)) return {shell::Place::AboveSibling, icon};
  return {shell::Place::BelowSibling, icon};
}

// True when the render window stands where `spot` says, or is not shown yet (the place is
// taken when it is).
bool atSpot(const Spot& spot) {
  const std::vector<win::Hwnd> order = shell::stackingOrder();
  auto at = [&](win::Hwnd h) { return std::find(order.begin(), order.end(), h) - order.begin(); };
  const long ours = at(renderWindow);
  if (ours == static_cast<long>(order.size())) return true;
  if (spot.place == shell::Place::Bottom) return ours == 0;
  const long sibling = at(spot.sibling);
  if (sibling == static_cast<long>(order.size())) return false;
  return spot.place == shell::Place::AboveSibling ? ours == sibling + 1 : ours + 1 == sibling;
}

void place() {
  if (!renderWindow) return;
  const Spot spot = wantedSpot();
  shell::restack(renderWindow, spot.place, spot.sibling);
}

bool embedded() { return renderWindow && frontMode == 0 && frontCountdown == 0; }

constexpr uint32_t kNoMoveNoSize = win::SWP_NOMOVE | win::SWP_NOSIZE;

}  // namespace

void resetEmbedding() {
  trayWindow = 0;
  trayMutex = 0;
  frontMode = 0;
  frontCountdown = 0;
  iconHideArmed = 0;
  renderWindow = 0;
  iconsHidden = false;
  placeSecond = 0;
  placesThisSecond = 0;
}

bool iconListVisible() {
  const win::Hwnd icon = shell::iconWindow();
  if (!icon) return false;
  if (!iconsHidden) return true;
  // Kept covered, unless something put it over the render window since.
  const std::vector<win::Hwnd> order = shell::stackingOrder();
  auto ours = std::find(order.begin(), order.end(), renderWindow);
  auto its = std::find(order.begin(), order.end(), icon);
  return ours == order.end() || its == order.end() || its > ours;
}

void hideIconList() {
  iconsHidden = true;
  if (embedded()) place();
}

void showIconList() {
  iconsHidden = false;
  if (embedded()) place();
}

void keepPlace() {
  if (!embedded() || !win::isWindow(renderWindow)) return;
  const Spot spot = wantedSpot();
  if (atSpot(spot)) return;
  const uint32_t second = platform::os::timeGetTime() / 1000;
  if (second != placeSecond) {
    placeSecond = second;
    placesThisSecond = 0;
  }
  if (++placesThisSecond > kPlacesPerSecond) {
    // Tried often enough for now: once more in a second.
    if (trayWindow) win::setTimer(trayWindow, kPlaceTimer, 1000);
    return;
  }
  shell::restack(renderWindow, spot.place, spot.sibling);
}

int embed(win::Hwnd window, int firstTime) {
  renderWindow = window;
  win::enableWindow(window, false);  // no input
  // Visible icons are hidden from the second embedding on (the first leaves that to the
  // first frame).
  if (settings.SHOWICON == 0 && iconListVisible()) {
    if (iconHideArmed == 1) iconsHidden = true;
    iconHideArmed = 1;
  }
  // The desktop's background layer: every workspace, no focus, clicks pass through. The
  // icons' own see-through look needs nothing from us.
  shell::setLayer(window, shell::Layer::Desktop);
  if (firstTime) createTrayWindow();
  place();
  if (settings.SHOWICON == 0 && trayWindow) win::setTimer(trayWindow, kIconTimer, 3000);
  return 1;
}

int unembed(win::Hwnd window) {
  shell::setLayer(window, shell::Layer::Front);
  if (trayWindow) win::killTimer(trayWindow, kIconTimer);
  iconsHidden = false;
  return 1;
}

void enterFrontMode() {
  frontMode = 1;
  frontCountdown = 0;
  appState.exitOnMouse = 0;
  appState.exitOnKey = 0;
  appState.keyPressed = 0;
  appState.leftClicked = 0;
  appState.rightClicked = 0;
  const win::Hwnd w = appState.mainWindow;
  unembed(w);
  win::setWindowPos(w, win::HWND_TOPMOST, 0, 0, 0, 0, kNoMoveNoSize);
  win::enableWindow(w, true);
}

void leaveFrontMode() {
  frontMode = 0;
  frontCountdown = 0;
  const win::Hwnd w = appState.mainWindow;
  // The tray window is never shown: its place in the stacking means nothing.
  win::setWindowPos(w, win::HWND_BOTTOM, 0, 0, 0, 0, kNoMoveNoSize | win::SWP_NOACTIVATE);
  embed(w, 0);
}

void frontModeStep() {
  // In front there is the render window to right-click for the menu.
  if (frontMode == 1 && appState.rightClicked) {
    appState.rightClicked = 0;
    showTrayMenu();
  }
  if (frontMode == 1 && (appState.keyPressed || appState.leftClicked)) {
    frontCountdown = appState.keyPressed ? 1 : 20;
    frontMode = 0;
  }
  if (frontCountdown <= 0) return;
  --frontCountdown;
  if (frontMode != 0) return;
  const win::Hwnd w = appState.mainWindow;
  win::setWindowPos(w, win::HWND_NOTOPMOST, 0, 0, 0, 0, kNoMoveNoSize | win::SWP_NOACTIVATE);
  if (frontCountdown == 0) {
    embed(w, 0);
  } else if (const win::Hwnd below = shell::windowBelow(w)) {
    // Sinks through the windows, one place per frame.
    shell::restack(w, shell::Place::BelowSibling, below);
  }
}
