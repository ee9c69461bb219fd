// The desktop picture xscreensaver keeps for its hacks: a pixmap named by the
// _SCREENSAVER_SCREENSHOT property of the window it hands over.
#include <gtest/gtest.h>

#include "platform/gdi/gdi.h"
#include "xvfb.h"
// Last: Xlib's macros clash with names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using platform::gdi::Bitmap;
using platform::gdi::grabXscreensaverScreenshot;

// Pixel (x, y) of the test picture: red grows to the right, blue downwards.
uint32_t picture(int x, int y) { return uint32_t(x * 4) << 16 | 0x4000u | uint32_t(y * 4); }

TEST(XscreensaverScreenshot, ReadsThePixmapTheWindowNames) {
  for (int depth : {24, 16}) {
    SCOPED_TRACE(depth);
    Xvfb server(64, 48, depth);
    ASSERT_TRUE(server.ok());
    Display* d = XOpenDisplay(server.display().c_str());
    ASSERT_NE(d, nullptr);
    const int screen = DefaultScreen(d);
    const Window root = RootWindow(d, screen);
    const Window w = XCreateSimpleWindow(d, root, 0, 0, 64, 48, 0, 0, 0);
    const Pixmap pixmap = XCreatePixmap(d, root, 40, 30, unsigned(DefaultDepth(d, screen)));
    GC gc = XCreateGC(d, pixmap, 0, nullptr);
    Visual* v = DefaultVisual(d, screen);
    auto native = [&](uint32_t rgb) {
      auto scale = [](uint32_t c, unsigned long mask) {
        const int shift = __builtin_ctzl(mask), bits = __builtin_popcountl(mask);
        return (unsigned long)(c >> (8 - bits)) << shift;
      };
      return scale(rgb >> 16 & 0xFF, v->red_mask) | scale(rgb >> 8 & 0xFF, v->green_mask) |
             scale(rgb & 0xFF, v->blue_mask);
    };
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x) {
        XSetForeground(d, gc, native(picture(x, y)));
        XDrawPoint(d, pixmap, gc, x, y);
      }
    Bitmap shot;
    XSync(d, False);
    EXPECT_FALSE(grabXscreensaverScreenshot(shot, w, server.display().c_str()));  // no property yet
    const Atom name = XInternAtom(d, "_SCREENSAVER_SCREENSHOT", False);
    XChangeProperty(d, w, name, XA_PIXMAP, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pixmap), 1);
    XSync(d, False);
    ASSERT_TRUE(grabXscreensaverScreenshot(shot, w, server.display().c_str()));
    ASSERT_EQ(shot.width(), 40);
    ASSERT_EQ(shot.height(), 30);
    // 16-bit screens keep the top 5 or 6 bits of a channel.
    const uint32_t keep = depth == 16 ? 0xF8FCF8u : 0xFFFFFFu;
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x) ASSERT_EQ(shot.pixel(x, y) & keep, picture(x, y) & keep) << x << "," << y;

    // A property naming a pixmap that is gone, and a window that is gone.
    XFreePixmap(d, pixmap);
    XSync(d, False);
    EXPECT_FALSE(grabXscreensaverScreenshot(shot, w, server.display().c_str()));
    XDestroyWindow(d, w);
    XSync(d, False);
    EXPECT_FALSE(grabXscreensaverScreenshot(shot, w, server.display().c_str()));
    XFreeGC(d, gc);
    XCloseDisplay(d);
  }
}

}  // namespace
