// Composing the wallpaper monitor by monitor into one screen-sized picture.
#include "background/monitor_compose.h"

#include <algorithm>
#include <memory>

#include "background/desktop_capture.h"
#include "background/wallpaper_compose.h"
#include "config/settings.h"
#include "platform/desktop/desktop_session.h"
#include "platform/gdi/gdi.h"
#include "platform/win/win.h"

namespace gdi = platform::gdi;

bool composeMonitorByMonitor() {
  const std::vector<platform::desktop::MonitorArea> areas = platform::desktop::monitorAreas();
  if (areas.size() < 2) return false;
  DesktopCapture& c = desktopCapture;
  if (c.width <= 0 || c.height <= 0) {
    // No capture to take the size from: the desktop window's, as composeWallpaper does.
    platform::win::Rect r;
    if (platform::win::getWindowRect(platform::win::getDesktopWindow(), &r)) {
      c.width = r.right;
      c.height = r.bottom;
    }
  }
  const int width = c.width, height = c.height;
  if (width <= 0 || height <= 0) return false;
  // The monitors must be this screen's (an offscreen run's screen is not the display's).
  int right = 0, bottom = 0;
  for (const platform::desktop::MonitorArea& a : areas) {
    right = std::max(right, a.x + a.width);
    bottom = std::max(bottom, a.y + a.height);
  }
  if (right != width || bottom != height) return false;

  auto screen = gdi::createCompatibleDC(nullptr);
  auto whole = gdi::createCompatibleBitmap(screen.get(), width, height);
  if (!whole) return false;
  auto wholeDC = gdi::createCompatibleDC(screen.get());
  gdi::Bitmap* wholePrevious = wholeDC->selectObject(whole.get());
  const int32_t keep = settings.captureDesktop;
  for (const platform::desktop::MonitorArea& a : areas) {
    // The part of the monitor on the screen the picture is made for.
    const int x0 = std::max(0, a.x), y0 = std::max(0, a.y);
    const int x1 = std::min(width, a.x + a.width), y1 = std::min(height, a.y + a.height);
    if (x1 <= x0 || y1 <= y0) continue;
    const WallpaperDescription d = readWallpaperDescription(settingsPath("vyrel2.ini"), &a.choice);
    releaseDesktopCapture();
    c.width = a.width;
    c.height = a.height;
    composeWallpaper(d);
    auto part = gdi::createCompatibleBitmap(screen.get(), a.width, a.height);
    if (part) {
      auto partDC = gdi::createCompatibleDC(screen.get());
      gdi::Bitmap* partPrevious = partDC->selectObject(part.get());
      if (stretchDesktopCapture(*partDC))
        gdi::bitBlt(*wholeDC, x0, y0, x1 - x0, y1 - y0, partDC.get(), x0 - a.x, y0 - a.y, gdi::SRCCOPY);
      partDC->selectObject(partPrevious);
    }
    releaseDesktopCapture();
    // A monitor whose picture did not load is black; the others keep theirs.
    settings.captureDesktop = keep;
  }
  wholeDC->selectObject(wholePrevious);

  c.width = width;
  c.height = height;
  c.memoryContext = std::move(wholeDC);
  c.bitmap = std::move(whole);
  c.previousBitmap = c.memoryContext->selectObject(c.bitmap.get());
  return true;
}
