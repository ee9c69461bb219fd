// The screen's pixels on an X display: the root window read over a connection of our
// own, so the capture works before any window of ours exists. Through shared memory
// (MIT-SHM) when the server offers it and shares memory with us (a local server), else
// with XGetImage over the wire.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <bit>
#include <new>
#include <stdexcept>

#include "platform/gdi/gdi.h"
#include "platform/gdi/pixels.h"
#include "platform/win/x11_win.h"

namespace platform::gdi {
namespace {

bool xErrorSeen = false;
int ignoreXError(::Display*, XErrorEvent*) {
  xErrorSeen = true;
  return 0;
}

// The root read through a shared-memory image; null when the server cannot (no
// extension, a remote server, no segment). `info` is to be released with releaseShm.
XImage* grabShm(::Display* dpy, int screen, int w, int h, XShmSegmentInfo& info) {
  info.shmaddr = reinterpret_cast<char*>(-1);
  info.shmid = -1;
  if (!XShmQueryExtension(dpy)) return nullptr;
  XImage* img = XShmCreateImage(dpy, DefaultVisual(dpy, screen), unsigned(DefaultDepth(dpy, screen)), ZPixmap,
                                nullptr, &info, unsigned(w), unsigned(h));
  if (img == nullptr) return nullptr;
  info.shmid = shmget(IPC_PRIVATE, size_t(img->bytes_per_line) * size_t(img->height), IPC_CREAT | 0600);
  if (info.shmid >= 0) info.shmaddr = static_cast<char*>(shmat(info.shmid, nullptr, 0));
  if (info.shmid < 0 || info.shmaddr == reinterpret_cast<char*>(-1)) {
    if (info.shmid >= 0) shmctl(info.shmid, IPC_RMID, nullptr);
    XDestroyImage(img);
    return nullptr;
  }
  img->data = info.shmaddr;
  info.readOnly = False;
  xErrorSeen = false;
  bool attached = XShmAttach(dpy, &info);
  XSync(dpy, False);
  // Marked for removal now: the segment goes once both sides have let it go.
  shmctl(info.shmid, IPC_RMID, nullptr);
  if (!attached || xErrorSeen || !XShmGetImage(dpy, RootWindow(dpy, screen), img, 0, 0, AllPlanes)) {
    if (attached && !xErrorSeen) XShmDetach(dpy, &info);
    img->data = nullptr;
    XDestroyImage(img);
    shmdt(info.shmaddr);
    info.shmaddr = reinterpret_cast<char*>(-1);
    return nullptr;
  }
  XSync(dpy, False);
  if (xErrorSeen) {
    XShmDetach(dpy, &info);
    img->data = nullptr;
    XDestroyImage(img);
    shmdt(info.shmaddr);
    info.shmaddr = reinterpret_cast<char*>(-1);
    return nullptr;
  }
  return img;
}

void releaseShm(::Display* dpy, XImage* img, XShmSegmentInfo& info) {
  XShmDetach(dpy, &info);
  XSync(dpy, False);
  img->data = nullptr;
  XDestroyImage(img);
  shmdt(info.shmaddr);
}

struct Channel {
  unsigned long mask;
  int shift, bits;
  explicit Channel(unsigned long m) : mask(m), shift(m ? std::countr_zero(m) : 0), bits(std::popcount(m)) {}
  uint32_t get(unsigned long p) const { return detail::expandChannel(uint32_t((p & mask) >> shift), bits); }
};

// The pixels of a ZPixmap image as 0x00RRGGBB.
bool toBitmap(XImage* img, int w, int h, Bitmap& out) {
  try {
    Bitmap bm(w, h);
    const Channel r(img->red_mask), g(img->green_mask), b(img->blue_mask);
    const bool direct = img->bits_per_pixel == 32 && img->red_mask == 0xFF0000 && img->green_mask == 0xFF00 &&
                        img->blue_mask == 0xFF && img->byte_order == LSBFirst;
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
    return true;
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  return false;
}

}  // namespace

bool grabX11Screen(Bitmap& out, const char* displayName) {
  if (win::x11::connectionLost()) return false;
  ::Display* dpy = XOpenDisplay(displayName);
  if (dpy == nullptr) return false;
  win::x11::guardConnection(dpy);  // a server going away mid-copy must not end the process
  const int screen = DefaultScreen(dpy);
  const int w = DisplayWidth(dpy, screen), h = DisplayHeight(dpy, screen);
  // A failed read must not end the process through the default error handler.
  XSync(dpy, False);
  auto previous = XSetErrorHandler(ignoreXError);
  XShmSegmentInfo shm{};
  XImage* img = grabShm(dpy, screen, w, h, shm);
  const bool shared = img != nullptr;
  if (!shared) {
    img = XGetImage(dpy, RootWindow(dpy, screen), 0, 0, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
    XSync(dpy, False);
  }
  const bool ok = img != nullptr && toBitmap(img, w, h, out);
  if (img != nullptr) {
    if (shared)
      releaseShm(dpy, img, shm);
    else
      XDestroyImage(img);
  }
  XSetErrorHandler(previous);
  XCloseDisplay(dpy);
  return ok;
}

namespace {

// The pixmap a root or window property of type PIXMAP names; 0 when there is none.
Pixmap pixmapProperty(::Display* dpy, ::Window window, const char* property) {
  const Atom name = XInternAtom(dpy, property, False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  Pixmap pixmap = 0;
  if (XGetWindowProperty(dpy, window, name, 0, 1, False, XA_PIXMAP, &type, &format, &count, &after, &data) ==
          Success &&
      !xErrorSeen && type == XA_PIXMAP && format == 32 && count == 1 && data)
    pixmap = Pixmap(*reinterpret_cast<const unsigned long*>(data));
  if (data) XFree(data);
  return pixmap;
}

// A pixmap's pixels, read with the screen's visual; false for one that is gone (a stale id: the
// error is trapped), of another depth, or of an unreasonable size.
bool readPixmap(::Display* dpy, Pixmap pixmap, Bitmap& out) {
  if (pixmap == 0) return false;
  ::Window root = 0;
  int x = 0, y = 0;
  unsigned w = 0, h = 0, border = 0, depth = 0;
  xErrorSeen = false;
  // Only a pixmap of the screen's own depth reads with the screen's visual.
  if (!XGetGeometry(dpy, pixmap, &root, &x, &y, &w, &h, &border, &depth) || xErrorSeen ||
      int(depth) != DefaultDepth(dpy, DefaultScreen(dpy)) || w == 0 || h == 0 || w > 16384 || h > 16384)
    return false;
  XImage* img = XGetImage(dpy, pixmap, 0, 0, w, h, AllPlanes, ZPixmap);
  XSync(dpy, False);
  bool ok = false;
  if (img && !xErrorSeen) {
    Visual* visual = DefaultVisual(dpy, DefaultScreen(dpy));
    img->red_mask = visual->red_mask;
    img->green_mask = visual->green_mask;
    img->blue_mask = visual->blue_mask;
    ok = toBitmap(img, int(w), int(h), out);
  }
  if (img) XDestroyImage(img);
  return ok;
}

}  // namespace

bool grabXscreensaverScreenshot(Bitmap& out, uint64_t window, const char* displayName) {
  if (window == 0) return false;
  ::Display* dpy = XOpenDisplay(displayName);
  if (dpy == nullptr) return false;
  win::x11::guardConnection(dpy);
  XSync(dpy, False);
  auto previous = XSetErrorHandler(ignoreXError);
  xErrorSeen = false;
  const bool ok = readPixmap(dpy, pixmapProperty(dpy, ::Window(window), "_SCREENSAVER_SCREENSHOT"), out);
  XSetErrorHandler(previous);
  XCloseDisplay(dpy);
  return ok;
}

bool grabRootPixmap(Bitmap& out, const char* displayName) {
  if (win::x11::connectionLost()) return false;
  ::Display* dpy = XOpenDisplay(displayName);
  if (dpy == nullptr) return false;
  win::x11::guardConnection(dpy);
  XSync(dpy, False);
  auto previous = XSetErrorHandler(ignoreXError);
  bool ok = false;
  // _XROOTPMAP_ID is the one compositors and terminals read; Esetroot's name comes second.
  for (const char* property : {"_XROOTPMAP_ID", "ESETROOT_PMAP_ID"}) {
    xErrorSeen = false;
    if ((ok = readPixmap(dpy, pixmapProperty(dpy, DefaultRootWindow(dpy), property), out))) break;
  }
  XSetErrorHandler(previous);
  XCloseDisplay(dpy);
  return ok;
}

}  // namespace platform::gdi
