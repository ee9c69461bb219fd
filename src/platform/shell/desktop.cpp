// The desktop functions: Hwnds in and out, the backend's desktop in between.
#include "platform/shell/desktop.h"

#include <algorithm>

#include "platform/win/backend.h"
#include "platform/win/desktop_backend.h"

namespace platform::shell {
namespace {

// Looked up on each call. Null means either no backend or a backend without a desktop, so every
// caller has to test the result before using it.
win::DesktopBackend* desktop() {
  win::Backend* b = win::currentBackend();
  return b ? b->desktop() : nullptr;
}

// Native id 0 stands for "none" and stays 0 instead of being turned into a handle.
win::Hwnd wrap(uint64_t native) { return native ? win::fromNativeHandle(native) : 0; }

// The native id of one of our windows, 0 for any other.
uint64_t ownNative(win::Hwnd h) {
  const uint64_t n = h ? win::nativeHandle(h) : 0;
  // A nonzero native id does not prove ownership, since the queries below take ids of other
  // programs' windows too. Mapping the id back must give the same handle.
  return n && win::ownWindowFromNative(n) == h ? n : 0;
}

}  // namespace

win::Hwnd iconWindow() {
  win::DesktopBackend* d = desktop();
  return d ? wrap(d->iconWindow()) : 0;
}

bool isSeeThrough(win::Hwnd window) {
  win::DesktopBackend* d = desktop();
  const uint64_t n = window ? win::nativeHandle(window) : 0;
  return d && n && d->seeThrough(n);
}

bool isDesktopOwnWindow(win::Hwnd window) {
  // Tested before the backend is asked, so the root is recognised even without a desktop backend.
  if (window && window == win::getDesktopWindow()) return true;
  win::DesktopBackend* d = desktop();
  const uint64_t n = window ? win::nativeHandle(window) : 0;
  return d && n && d->desktopOwn(n);
}

bool setLayer(win::Hwnd own, Layer layer) {
  win::DesktopBackend* d = desktop();
  const uint64_t n = ownNative(own);
  if (!d || !n) return false;
  return d->setLayer(n, layer == Layer::Desktop ? win::DesktopLayer::Desktop : win::DesktopLayer::Front);
}

bool restack(win::Hwnd own, Place place, win::Hwnd sibling) {
  win::DesktopBackend* d = desktop();
  const uint64_t n = ownNative(own);
  if (!d || !n) return false;
  // Returns before the sibling is examined, so the default sibling of 0 is fine here but fails for
  // the other two places.
  if (place == Place::Bottom) return d->restack(n, win::StackPlace::Bottom, 0);
  const uint64_t s = sibling && win::isWindow(sibling) ? win::nativeHandle(sibling) : 0;
  if (!s || s == n) return false;
  return d->restack(
      n, place == Place::BelowSibling ? win::StackPlace::BelowSibling : win::StackPlace::AboveSibling, s);
}

std::vector<win::Hwnd> stackingOrder() {
  std::vector<win::Hwnd> out;
  win::DesktopBackend* d = desktop();
  if (!d) return out;
  for (uint64_t n : d->stacking())
    if (win::Hwnd h = wrap(n)) out.push_back(h);
  return out;
}

win::Hwnd windowBelow(win::Hwnd window) {
  const std::vector<win::Hwnd> order = stackingOrder();
  auto it = std::find(order.begin(), order.end(), window);
  // The order runs bottom first, so the window below is the previous element: in {A, B, C}, B
  // gives A. The bottom window A gives 0, and so does a window that is not listed.
  return it == order.end() || it == order.begin() ? 0 : *(it - 1);
}

void watchStacking(win::Hwnd target, uint32_t message) {
  if (win::DesktopBackend* d = desktop()) d->watchStacking(target, message);
}

win::Hwnd foregroundWindow() {
  win::DesktopBackend* d = desktop();
  return d ? wrap(d->foreground()) : 0;
}

bool isSeen(win::Hwnd own) {
  win::DesktopBackend* d = desktop();
  const uint64_t n = ownNative(own);
  // Unlike the other queries, this one answers true when it cannot tell: with no desktop, or for a
  // window that is not ours.
  return !d || !n || d->seen(n);
}

win::Hwnd windowAt(win::Point pt) {
  win::DesktopBackend* d = desktop();
  return d ? wrap(d->clientAt(pt)) : 0;
}

bool isMaximized(win::Hwnd window) {
  win::DesktopBackend* d = desktop();
  const uint64_t n = window ? win::nativeHandle(window) : 0;
  return d && n && d->maximized(n);
}

bool screenSaverActive() {
  win::DesktopBackend* d = desktop();
  return d && d->screenSaverActive();
}

}  // namespace platform::shell
