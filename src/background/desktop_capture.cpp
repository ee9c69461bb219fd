// The start-up copy of the screen and the pictures that stand in for the screen.
#include "background/desktop_capture.h"

#include <memory>
#include <utility>

#include "platform/image/image_file.h"
#include "platform/win/win.h"
#include "resources/resources.h"

namespace gdi = platform::gdi;

// Supplies the desktop's pixels and keeps one picture of them for the background build. A grabber
// installed by setupDesktopSource or useXscreensaverDesktop stands behind getDC(), so it must be
// in place before captureDesktopScreen copies the screen into desktopCapture. The picture stays
// there, selected into its memory context, until it is stretched to a target and released.
DesktopCapture desktopCapture;

namespace {

// The desktop window's size, or nothing when there is no window system yet.
bool desktopSize(int& width, int& height) {
  // On failure width and height are left untouched, so callers can preset a fallback.
  platform::win::Rect r;
  if (!platform::win::getWindowRect(platform::win::getDesktopWindow(), &r)) return false;
  if (r.right <= 0 || r.bottom <= 0) return false;
  width = r.right;
  height = r.bottom;
  return true;
}

// A picture shown as the screen: at the screen's size, half-tone stretched when the
// picture has another size.
gdi::ScreenGrabber pictureGrabber(std::shared_ptr<gdi::Bitmap> picture) {
  // The closure shares ownership of the picture, which therefore lives as long as the grabber and
  // can serve repeated grabs.
  return [picture = std::move(picture)](gdi::Bitmap& out) {
    int w = picture->width(), h = picture->height();
    // The size is asked at each grab; without a desktop window it stays the picture's own and a
    // plain copy is returned.
    desktopSize(w, h);
    if (w == picture->width() && h == picture->height()) {
      out = *picture;
      return true;
    }
    auto scaled = gdi::createCompatibleBitmap(nullptr, w, h);
    if (!scaled) return false;
    {
      auto from = gdi::createCompatibleDC(nullptr);
      auto to = gdi::createCompatibleDC(nullptr);
      gdi::Bitmap* fromPrevious = from->selectObject(picture.get());
      gdi::Bitmap* toPrevious = to->selectObject(scaled.get());
      to->setStretchBltMode(gdi::HALFTONE);
      gdi::stretchBlt(*to, 0, 0, w, h, from.get(), 0, 0, picture->width(), picture->height(), gdi::SRCCOPY);
      // Both bitmaps are deselected before the contexts go, and scaled is free again before it is
      // moved out.
      from->selectObject(fromPrevious);
      to->selectObject(toPrevious);
    }
    out = std::move(*scaled);
    return true;
  };
}

}  // namespace

void useXscreensaverDesktop(uint64_t window, bool screenContents) {
  gdi::setScreenGrabber([window, screenContents](gdi::Bitmap& out) {
    gdi::Bitmap kept;
    // With screenContents false the kept screenshot is not even asked for. A grabbed one goes
    // through a temporary pictureGrabber, which scales it to the screen if needed.
    if (screenContents && gdi::grabXscreensaverScreenshot(kept, window))
      return pictureGrabber(std::make_shared<gdi::Bitmap>(std::move(kept)))(out);
    int w = 0, h = 0;
    if (!desktopSize(w, h)) return false;
    out = gdi::Bitmap(w, h);  // black
    return true;
  });
}

bool loadSampleDesktop(gdi::Bitmap& out) {
  const resources::Resource* r = resources::findResource("SAMPLE_DESKTOP", resources::ResourceType::Image);
  return r && bool(gdi::decodeImage(r->bytes(), out));
}

bool setupDesktopSource(const std::string& desktopImage, std::string& error) {
  // A given picture wins over a grabber that is already installed; if it fails to load, that
  // grabber stays as it was.
  if (!desktopImage.empty()) {
    auto picture = std::make_shared<gdi::Bitmap>();
    const gdi::ImageResult r = gdi::loadImageFile(desktopImage, *picture);
    if (!r) {
      error = "cannot use the desktop picture " + desktopImage;
      if (!r.message.empty()) error += ": " + r.message;
      return false;
    }
    gdi::setScreenGrabber(pictureGrabber(std::move(picture)));
    return true;
  }
  // A display's screen shows itself; a headless one has no pixels of its own.
  if (gdi::hasScreenGrabber()) return true;
  auto sample = std::make_shared<gdi::Bitmap>();
  if (!loadSampleDesktop(*sample)) {
    error = "the built-in sample desktop cannot be decoded";
    return false;
  }
  gdi::setScreenGrabber(pictureGrabber(std::move(sample)));
  return true;
}

int captureDesktopScreen() {
  releaseDesktopCapture();
  DesktopCapture& c = desktopCapture;
  c.screenContext = gdi::getDC();
  if (!c.screenContext) return 0;
  c.memoryContext = gdi::createCompatibleDC(c.screenContext.get());
  if (!c.memoryContext) {
    c.screenContext.reset();
    return 0;
  }
  // The context's size is only the fallback for when the desktop window gives none.
  int w = c.screenContext->width(), h = c.screenContext->height();
  desktopSize(w, h);
  c.width = w;
  c.height = h;
  c.bitmap = gdi::createCompatibleBitmap(c.screenContext.get(), w, h);
  if (!c.bitmap) {
    releaseDesktopCapture();
    return 0;
  }
  // The bitmap selected before is remembered, since releaseDesktopCapture must put it back before
  // deleting ours.
  c.previousBitmap = c.memoryContext->selectObject(c.bitmap.get());
  gdi::bitBlt(*c.memoryContext, 0, 0, w, h, c.screenContext.get(), 0, 0, gdi::SRCCOPY);
  // The pixels are now in the memory context, so the screen context is no longer needed.
  c.screenContext.reset();
  return 1;
}

bool stretchDesktopCapture(gdi::DC& target) {
  DesktopCapture& c = desktopCapture;
  // The size check matters because the record can hold a size of 0, for instance after
  // paintDesktopWallpaper resets it.
  if (!c.memoryContext || !c.bitmap || c.width <= 0 || c.height <= 0) return false;
  const int previous = target.setStretchBltMode(gdi::HALFTONE);
  gdi::stretchBlt(target, 0, 0, target.width(), target.height(), c.memoryContext.get(), 0, 0, c.width,
                  c.height, gdi::SRCCOPY);
  // A previous mode of 0 means there is none to restore.
  if (previous) target.setStretchBltMode(previous);
  return true;
}

void releaseDesktopCapture() {
  DesktopCapture& c = desktopCapture;
  // The bitmap is deselected only if it really is in this context, and before either is destroyed.
  // Width and height survive on purpose: composeWallpaper releases first and then composes at the
  // size still recorded here, so clearing them would change its result.
  if (c.memoryContext && c.bitmap && c.bitmap->selectedInto() == c.memoryContext.get())
    c.memoryContext->selectObject(c.previousBitmap);
  c.previousBitmap = nullptr;
  c.bitmap.reset();
  c.memoryContext.reset();
  c.screenContext.reset();
}
