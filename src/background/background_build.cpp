// Building the background: capture and wallpaper into two work surfaces, the filters,
// the result into backgroundSurface.
#include "background/background_build.h"

#include "background/desktop_capture.h"
#include "background/wallpaper_compose.h"
#include "config/settings.h"
#include "gfx/draw/filter_kernels.h"
#include "gfx/draw/zu_draw.h"
#include "platform/gdi/gdi.h"
#include "platform/surface/surface.h"

// Builds the finished background and can later repaint it with the current wallpaper. Pictures
// arrive through the shared desktopCapture record, which stretchCaptureInto empties, so each
// picture must be made before it is stretched. Work surfaces carry them through the filters into
// backgroundSurface, and repainting does nothing until buildBackground has created that surface.
int backgroundSurface = 0;

namespace {

// Stretches desktopCapture over the whole of the entry's surface, then releases it.
void stretchCaptureInto(int index) {
  // The release at the end runs even when the surface is missing or cannot be locked, so the
  // capture is used up either way.
  platform::surface::Surface* s = zuDraw::ObjectSurface(index);
  platform::PixelBuffer pixels;
  if (s && s->lock(nullptr, platform::surface::LockWait, &pixels) == platform::surface::Result::Ok) {
    if (auto dc = platform::gdi::createDC(pixels)) stretchDesktopCapture(*dc);
    s->unlock();
  }
  releaseDesktopCapture();
}

}  // namespace

void paintDesktopWallpaper() {
  if (!backgroundSurface) return;
  const int32_t keep = settings.captureDesktop;
  // The screen's size afresh: a stretched picture left its own size in the record.
  desktopCapture.width = desktopCapture.height = 0;
  composeWallpaper();
  // composeWallpaper clears captureDesktop when the picture does not load; that must not outlast
  // this repaint.
  settings.captureDesktop = keep;
  int& stretch = zuDraw::StretchFlag();
  const int savedStretch = stretch;
  stretch = 0;
  stretchCaptureInto(backgroundSurface);
  stretch = savedStretch;
}

void buildBackground() {
  int& stretch = zuDraw::StretchFlag();
  const int savedStretch = stretch;
  stretch = 0;

  const int W = zuDraw::Width(), H = zuDraw::Height();
  backgroundSurface = zuDraw::CreateObject(unsigned(W), unsigned(H), 2);
  zuDraw::ClearObject(backgroundSurface);

  if (settings.captureDesktop == 1) {
    const int a = zuDraw::CreateObject(unsigned(W), unsigned(H), 1);
    const int b = zuDraw::CreateObject(unsigned(W), unsigned(H), 1);
    zuDraw::SetDrawingTarget(a);

    // The screen copy has to be saved in b first, because composeWallpaper releases whatever
    // desktopCapture holds.
    stretchCaptureInto(b);

    if (settings.WALLPAPERBLEND != 0) {
      composeWallpaper();
      stretchCaptureInto(a);
      // The capture's weight falls as the setting rises: 3 gives 0.7, and 10 would give 0, so the
      // wallpaper in a stands alone.
      if (settings.WALLPAPERBLEND != 10)
        zuDraw::Blend(0, 0, float(1.0 - 0.1 * settings.WALLPAPERBLEND), b, 0, 0, W, H);
      // The filters below read b and draw into a, so the blended picture moves to b.
      zuDraw::CopyToObject(b, 0, 0, W, H);
    }

    const double brightness = settings.DESKTOPBRIGHTNESS * 0.1;
    if (settings.BLACKANDWHITE == 1) {
      zuDraw::FillMonochromeWeights(zuDraw::filterTables, brightness);
      zuDraw::Monochrome(0, 0, b, 0, 0, W, H);
    } else {
      zuDraw::Brightness(0, 0, float(brightness), b, 0, 0, W, H);
    }

    if (settings.SHADE == 1) {
      if (zuDraw::GetColorBits() <= 16)
        zuDraw::Shade16(0, 0, W, H);
      else
        zuDraw::Shade(0, 0, W, H);
    }

    zuDraw::CopyToObject(backgroundSurface, 0, 0, W, H);
    // Drawing leaves a before a is released.
    zuDraw::SetDrawingTarget(-1);
    zuDraw::PutObject(0, 0, backgroundSurface, 0, 0, W, H);
    zuDraw::ReleaseObject(a);
    zuDraw::ReleaseObject(b);
  }

  stretch = savedStretch;
}
