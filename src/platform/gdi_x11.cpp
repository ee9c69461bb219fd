// The screen's pixels on an X display: the root window read with XGetImage over a
// connection of our own, so the capture works before any window of ours exists.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <bit>
#include <new>
#include <stdexcept>

#include "platform/gdi.h"
#include "platform/gdi_pixels.h"

namespace platform::gdi {
namespace {

int ignoreXError(::Display*, XErrorEvent*) { return 0; }

struct Channel {
  unsigned long mask;
  int shift, bits;
  explicit Channel(unsigned long m) : mask(m), shift(m ? std::countr_zero(m) : 0), bits(std::popcount(m)) {}
  uint32_t get(unsigned long p) const { return detail::expandChannel(uint32_t((p & mask) >> shift), bits); }
};

}  // namespace

bool grabX11Screen(Bitmap& out, const char* displayName) {
  ::Display* dpy = XOpenDisplay(displayName);
  if (dpy == nullptr) return false;
  const int screen = DefaultScreen(dpy);
  const int w = DisplayWidth(dpy, screen), h = DisplayHeight(dpy, screen);
  // A failed read must not end the process through the default error handler.
  XSync(dpy, False);
  auto previous = XSetErrorHandler(ignoreXError);
  XImage* img = XGetImage(dpy, RootWindow(dpy, screen), 0, 0, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
  XSync(dpy, False);
  XSetErrorHandler(previous);
  bool ok = false;
  if (img != nullptr) {
    try {
      Bitmap bm(w, h);
      const Channel r(img->red_mask), g(img->green_mask), b(img->blue_mask);
      const bool direct = img->bits_per_pixel == 32 && img->red_mask == 0xFF0000 &&
                          img->green_mask == 0xFF00 && img->blue_mask == 0xFF && img->byte_order == LSBFirst;
      for (int y = 0; y < h; ++y) {
        uint32_t* row = bm.row(y);
        if (direct) {
          const auto* src = reinterpret_cast<const uint8_t*>(img->data) + ptrdiff_t(y) * img->bytes_per_line;
          for (int x = 0; x < w; ++x)
            row[x] = uint32_t(src[4 * x]) | uint32_t(src[4 * x + 1]) << 8 | uint32_t(src[4 * x + 2]) << 16;
        } else {
          for (int x = 0; x < w; ++x) {
            unsigned long p = XGetPixel(img, x, y);
            row[x] = r.get(p) << 16 | g.get(p) << 8 | b.get(p);
          }
        }
      }
      out = std::move(bm);
      ok = true;
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    XDestroyImage(img);
  }
  XCloseDisplay(dpy);
  return ok;
}

}  // namespace platform::gdi
