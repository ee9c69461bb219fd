// Display modes from RandR on an X display of our own.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <memory>

#include "platform/display/modes.h"
#include "platform/win/x11_win.h"

namespace platform::display_modes {

namespace {

// Lists screen sizes and reads the desktop's mode over short-lived X connections, each closed by
// its DisplayPtr on every return path. enumerate takes the sizes from randrSizes, falls back to
// the screen size, then expands, sorts, deduplicates and caps them; desktopMode needs only core
// Xlib calls. Both give up early when win::x11 reports its connection lost.
struct CloseDisplay {
  void operator()(::Display* d) const { XCloseDisplay(d); }
};
using DisplayPtr = std::unique_ptr<::Display, CloseDisplay>;

// Xlib's default handler ends the process on a protocol error; this one lets the RandR calls fail
// and return nothing instead.
int ignoreError(::Display*, XErrorEvent*) { return 0; }

// The pixel sizes (width, height) of the modes of the screen's connected outputs.
std::vector<std::pair<int, int>> randrSizes(::Display* dpy, ::Window root) {
  std::vector<std::pair<int, int>> sizes;
  int eventBase = 0, errorBase = 0, major = 0, minor = 0;
  if (!XRRQueryExtension(dpy, &eventBase, &errorBase) || !XRRQueryVersion(dpy, &major, &minor)) return sizes;
  // XRRGetScreenResourcesCurrent needs RandR 1.3; an older server gives an empty list and so the
  // fallback size.
  if (major < 1 || (major == 1 && minor < 3)) return sizes;
  XRRScreenResources* res = XRRGetScreenResourcesCurrent(dpy, root);
  if (!res) return sizes;
  for (int o = 0; o < res->noutput; ++o) {
    XRROutputInfo* out = XRRGetOutputInfo(dpy, res, res->outputs[o]);
    if (!out) continue;
    if (out->connection == RR_Connected) {
      for (int m = 0; m < out->nmode; ++m) {
        // An output lists only mode ids; the dimensions are in the screen-wide table, so each id
        // is looked up there.
        for (int k = 0; k < res->nmode; ++k) {
          const XRRModeInfo& info = res->modes[k];
          if (info.id == out->modes[m] && info.width > 0 && info.height > 0)
            sizes.emplace_back(static_cast<int>(info.width), static_cast<int>(info.height));
        }
      }
    }
    XRRFreeOutputInfo(out);
  }
  XRRFreeScreenResources(res);
  return sizes;
}

}  // namespace

std::vector<DisplayMode> enumerate(const char* displayName) {
  std::vector<DisplayMode> modes;
  if (win::x11::connectionLost()) return modes;
  DisplayPtr dpy(XOpenDisplay(displayName));
  if (!dpy) return modes;
  win::x11::guardConnection(dpy.get());
  // An extension that answers with an error must not end the program.
  XSync(dpy.get(), False);
  // The handler is process-wide, so it is swapped in only around the RandR calls. The sync before
  // it leaves errors of earlier requests to the previous handler.
  auto previous = XSetErrorHandler(ignoreError);
  const int screen = DefaultScreen(dpy.get());
  std::vector<std::pair<int, int>> sizes = randrSizes(dpy.get(), RootWindow(dpy.get(), screen));
  // Flushes out late errors while ignoreError is still installed; after the restore they would
  // reach the previous handler.
  XSync(dpy.get(), False);
  XSetErrorHandler(previous);
  if (sizes.empty()) sizes.emplace_back(DisplayWidth(dpy.get(), screen), DisplayHeight(dpy.get(), screen));
  for (auto [w, h] : sizes)
    for (int bits : {16, 32}) modes.push_back(DisplayMode{w, h, bits});
  std::sort(modes.begin(), modes.end(), [](const DisplayMode& a, const DisplayMode& b) {
    if (a.width != b.width) return a.width < b.width;
    if (a.height != b.height) return a.height < b.height;
    return a.bitsPerPixel < b.bitsPerPixel;
  });
  // Modes differing only in refresh rate, or shared by two outputs, give equal entries; unique
  // removes only neighbours, so the sort must come first.
  modes.erase(std::unique(modes.begin(), modes.end()), modes.end());
  // Cutting after the sort keeps the smallest sizes: 65 distinct sizes make 130 entries, and the
  // last two, the largest size, are dropped.
  if (modes.size() > kMaxModes) modes.resize(kMaxModes);
  return modes;
}

bool desktopMode(DisplayMode* mode, const char* displayName) {
  if (!mode) return false;
  if (win::x11::connectionLost()) return false;
  DisplayPtr dpy(XOpenDisplay(displayName));
  if (!dpy) return false;
  win::x11::guardConnection(dpy.get());
  const int screen = DefaultScreen(dpy.get());
  const int depth = DefaultDepth(dpy.get(), screen);
  // The depth itself stands in when the server lists no pixmap format for it.
  int bits = depth;
  int count = 0;
  if (XPixmapFormatValues* formats = XListPixmapFormats(dpy.get(), &count)) {
    for (int i = 0; i < count; ++i)
      if (formats[i].depth == depth) bits = formats[i].bits_per_pixel;
    XFree(formats);
  }
  *mode = DisplayMode{DisplayWidth(dpy.get(), screen), DisplayHeight(dpy.get(), screen), bits};
  return true;
}

}  // namespace platform::display_modes
