// The internal interface between the desktop functions of platform/shell/desktop.h and a
// window backend: what the backend knows of the desktop a live wallpaper lives in. Windows
// are native ids (ours and other programs'); the shell turns them into Hwnds.
//
// x11_desktop.cpp answers from the display (EWMH properties, the stacking order, the
// screen-saver extensions), headless_desktop.cpp from a desktop kept in memory.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/win/win.h"

namespace platform::win {

class Backend;

// Normal: as the window core made it. Desktop: the desktop's background layer (on every
// workspace, never focused, input passing through). Front: above every other window, taking
// input.
enum class DesktopLayer { Normal, Desktop, Front };
// Directly below or above a sibling, or below every window.
enum class StackPlace { BelowSibling, AboveSibling, Bottom };

class DesktopBackend {
 public:
  virtual ~DesktopBackend() = default;

  // The top-most visible top-level window of another program of the desktop type, 0 when none.
  virtual uint64_t iconWindow() = 0;
  // What lies below the window shows through it (alpha visual under a compositing manager).
  virtual bool seeThrough(uint64_t native) = 0;
  // The root, desktop and dock type windows.
  virtual bool desktopOwn(uint64_t native) = 0;
  // Maximised in both directions, or full screen.
  virtual bool maximized(uint64_t native) = 0;
  // The window the desktop says is active, 0 when none.
  virtual uint64_t foreground() = 0;
  // The top-most visible top-level window whose frame holds the point, ours included.
  virtual uint64_t clientAt(Point pt) = 0;
  // Visible top-level windows, ours included, bottom first.
  virtual std::vector<uint64_t> stacking() = 0;

  // Our top-level windows.
  virtual bool setLayer(uint64_t own, DesktopLayer layer) = 0;
  virtual bool restack(uint64_t own, StackPlace place, uint64_t sibling) = 0;

  // Posts `message` to `target` when the stacking or the visibility of top-level windows
  // changes (target 0: no more).
  virtual void watchStacking(Hwnd target, uint32_t message) = 0;

  virtual bool screenSaverActive() = 0;

  // Some of our mapped top-level window can be seen: it is viewable and the opaque windows
  // above it leave part of it uncovered. True for a window that is not mapped yet.
  virtual bool seen(uint64_t own) = 0;
};

// The pixels of `area` that none of the rectangles covers.
int64_t uncoveredArea(const Rect& area, const std::vector<Rect>& covers);
// True when the rectangles together cover `area`, but for a thousandth of it at most.
bool coveredBy(const Rect& area, const std::vector<Rect>& covers);

// The in-memory desktop of the headless backend (headless_desktop.cpp).
std::unique_ptr<DesktopBackend> makeHeadlessDesktop(Backend& backend);

}  // namespace platform::win
