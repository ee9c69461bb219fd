// The X11 backend's desktop (x11_desktop.cpp): what platform/shell/desktop.h asks about,
// answered from EWMH properties, the stacking order and the screen-saver extensions. Not for
// use outside the X11 backend's files.
#pragma once

#include <X11/Xlib.h>

#include <vector>

#include "platform/win/desktop_backend.h"
#include "platform/win/x11_internal.h"

namespace platform::win::x11 {

class X11Desktop final : public DesktopBackend {
 public:
  explicit X11Desktop(X11Backend& backend);

  uint64_t iconWindow() override;
  bool seeThrough(uint64_t native) override;
  bool desktopOwn(uint64_t native) override;
  bool maximized(uint64_t native) override;
  uint64_t foreground() override;
  uint64_t clientAt(Point pt) override;
  std::vector<uint64_t> stacking() override;
  bool setLayer(uint64_t own, DesktopLayer layer) override;
  bool restack(uint64_t own, StackPlace place, uint64_t sibling) override;
  void watchStacking(Hwnd target, uint32_t message) override;
  bool screenSaverActive() override;
  bool seen(uint64_t own) override;

  // Hooks of the backend: every event before the backend handles it, the end of a batch of
  // events, one of our windows just mapped.
  void event(const XEvent& ev);
  void finishBatch();
  void mapped(::Window w);
  // _NET_WM_STATE of a window of ours in the desktop or front layer.
  void writeNetState(::Window w, const OwnWindow& ow);

 private:
  std::vector<::Window> windowList(Atom property);
  bool viewable(::Window w);
  bool hasType(::Window w, Atom type);
  void withdraw(::Window w);
  // WM_HINTS input and the input shape: the whole window, or nothing.
  void setInput(::Window w, bool input);
  // A window manager has let go of the window (or never had it).
  bool withdrawnByManager(::Window w);
  void takeFocus(::Window w);
  // Unmapped, handed to the root again in its place and mapped.
  void rehost(::Window w, OwnWindow& ow);
  void giveUpFocus(::Window w);
  void place(::Window w, StackPlace place, ::Window sibling);

  X11Backend& b_;
  struct {
    Atom type, typeDesktop, typeDock, typeNormal, clientList, clientListStacking, sticky, skipTaskbar,
        skipPager, wmDesktop, restack, compositor, saverStatus, blank, lock;
  } a_{};
  bool fixes_ = false;
  int fixesEvent_ = 0;
  bool compositorCame_ = false;
  // What seen() found last, and whether the stacking may have changed since.
  bool seen_ = true;
  uint64_t seenFor_ = 0;
  bool seenStale_ = true;
  Hwnd watchTarget_ = 0;
  uint32_t watchMessage_ = 0;
  bool changed_ = false;
};

}  // namespace platform::win::x11
