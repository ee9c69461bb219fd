// The X11 window backend's shared declarations: the backend class and the error trap.
// x11_win.cpp holds our own windows and the event pump, x11_foreign.cpp the queries about
// other programs' windows and activation, x11_keys.cpp the key tables. Not for use outside
// these files.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/win/backend.h"
#include "platform/win/desktop_backend.h"

namespace platform::win::x11 {

// X errors are recorded and ignored: a window of another program can vanish between any two
// requests, so BadWindow is an ordinary answer. A trap tells whether a request made after it
// was set up failed.
class ErrorTrap {
 public:
  explicit ErrorTrap(::Display* dpy);
  // Waits for the server's answer to everything sent so far.
  bool failed();
  int code() const { return code_; }

 private:
  ::Display* dpy_;
  unsigned long first_;
  int code_ = 0;
};
void installErrorHandler();
bool connectionLost();

// Key codes: the virtual key of a key symbol (the unshifted one), 0xFF for keys without one.
uint32_t vkFromKeysym(KeySym sym);
// The key symbol that types a virtual key, NoSymbol when none does.
KeySym keysymFromVk(uint32_t vk);
// MOD_* of an X modifier state, and back.
uint32_t modFromState(unsigned state);
unsigned stateFromMod(uint32_t mod);

struct Atoms {
  Atom wmProtocols, wmDeleteWindow, wmState, wmName, utf8String, netWmName, netWmPid, netWmPing;
  Atom netWmState, netFullscreen, netAbove, netMaxVert, netMaxHorz, netHidden;
  Atom netActiveWindow, netSupported, netSupportingWmCheck, netFrameExtents, motifWmHints;
  Atom registeredMessage;
};

// One of our windows as the display knows it.
struct OwnWindow {
  Hwnd hwnd = 0;
  ::Window parent = 0;  // the X parent we gave it (the root for top-level windows)
  uint32_t style = 0;
  uint32_t exStyle = 0;
  Rect client;  // as last requested, relative to the parent
  bool mapped = false;
  bool topmost = false;
  bool fullscreen = false;
  bool dead = false;  // the server destroyed it (its foreign parent went away)
  // The live wallpaper's window (x11_desktop.cpp): its layer, and the place it was last
  // given, taken again when it is mapped.
  DesktopLayer layer = DesktopLayer::Normal;
  bool placed = false;
  StackPlace place = StackPlace::Bottom;
  ::Window placeSibling = 0;
  // In the desktop's layers the window is unmanaged (override-redirect).
  bool unmanaged() const { return layer != DesktopLayer::Normal; }
};

class X11Desktop;

class X11Backend final : public Backend {
 public:
  explicit X11Backend(::Display* dpy);
  ~X11Backend() override;

  const char* name() const override { return "x11"; }
  int screenWidth() override { return width_; }
  int screenHeight() override { return height_; }
  uint64_t rootNative() override { return root_; }

  uint64_t createNative(Hwnd hwnd, const NativeCreate& create) override;
  void destroyNative(uint64_t native) override;
  void setVisible(uint64_t native, bool visible) override;
  void setClientRect(uint64_t native, const Rect& client) override;
  void setTitle(uint64_t native, std::string_view title) override;
  void setStyle(uint64_t native, uint32_t style, uint32_t exStyle) override;
  void setParentNative(uint64_t native, uint64_t parentNative, const Rect& client) override;
  void setTopmost(uint64_t native, bool topmost) override;
  void restack(uint64_t native, uint64_t sibling, bool bottom) override;
  void activate(uint64_t native) override;

  bool nativeExists(uint64_t native) override;
  bool nativeInfo(uint64_t native, NativeInfo* info) override;
  uint64_t findNative(uint64_t parent, uint64_t after, std::string_view className,
                      std::string_view title) override;
  uint64_t nativeAt(Point pt) override;
  uint64_t stackNeighbour(uint64_t native, bool below) override;
  void showNative(uint64_t native, bool visible) override;
  bool postNative(uint64_t native, uint32_t message, uintptr_t wParam, intptr_t lParam) override;
  intptr_t sendNative(uint64_t native, uint32_t message, uintptr_t wParam, intptr_t lParam) override;

  bool pumpEvents(uint32_t timeoutMs) override;
  void wake() override;
  bool canDeliver() override { return !dead(); }

  void showCursor(bool visible) override;
  void setCursorPos(Point pt) override;
  Point cursorPos() override;
  void clipCursor(const Rect* rect) override;
  void setCursorShape(std::string_view name) override;

  bool grabHotKey(uint32_t modifiers, uint32_t vk, bool grab) override;

  DesktopBackend* desktop() override;

  ::Display* display() const { return dpy_; }
  int depth() const { return depth_; }
  // The program thread learns of the loss: our windows get WM_CLOSE.
  void connectionLost();
  // True once the connection is lost; tells the program thread first when it has not heard yet.
  bool dead() {
    if (!lost_ && x11::connectionLost()) connectionLost();
    return lost_;
  }

 private:
  friend class X11Desktop;

  // x11_win.cpp
  OwnWindow* own(uint64_t native);
  void writeIdentity(::Window w, std::string_view className, std::string_view title);
  void writeNetState(::Window w, const OwnWindow& ow);
  void changeNetState(::Window w, OwnWindow& ow, Atom state, bool on);
  void writeDecorations(::Window w, uint32_t style);
  void writeNormalHints(::Window w, const Rect& client);
  bool isTopLevel(const OwnWindow& ow) const { return ow.parent == root_; }
  // The full-screen shape counts for windows the wallpaper has not taken into its layers.
  static bool fullscreenNow(const OwnWindow& ow) { return ow.fullscreen && ow.layer == DesktopLayer::Normal; }
  void applyCursor(::Window w);
  void handle(XEvent& ev);
  void handleKey(XKeyEvent& ev);
  void receiveRegisteredMessage(const XClientMessageEvent& ev);
  void syncGeometry(::Window w);
  void finishBatch();

  // x11_foreign.cpp
  bool wmRunning();
  std::string propertyText(::Window w, Atom property);
  bool hasProperty(::Window w, Atom property);
  std::vector<Atom> atomList(::Window w, Atom property);
  // The client window inside a window manager's frame (the window itself when it is one).
  ::Window clientOf(::Window w, int depth = 2);
  // The child of the root that holds w (its frame, or w itself).
  ::Window topAncestor(::Window w);
  std::vector<::Window> childrenTopFirst(::Window parent);
  bool classMatches(::Window w, std::string_view className);
  void sendRootMessage(::Window w, Atom type, long a, long b, long c, long d);

  ::Display* dpy_;
  int screen_;
  ::Window root_;
  int depth_;
  int width_, height_;
  Atoms atoms_{};
  int wakeFd_ = -1;
  bool lost_ = false;
  int stopFd_ = -1;
  std::thread watcher_;
  void watch();
  std::unordered_map<::Window, OwnWindow> own_;

  // Event batch state.
  std::unordered_set<::Window> configured_;
  bool focusLeft_ = false;
  bool inEvent_ = false;
  uint64_t syncing_ = 0;  // the window whose geometry the core is taking over
  Point eventCursor_;

  // Cursor.
  bool cursorHidden_ = false;
  Cursor blank_ = 0;
  Cursor shape_ = 0;  // 0: the parent's (none defined)
  std::string shapeName_ = "arrow";
  ::Window confine_ = 0;

  struct Grab {
    int keycode;
    unsigned state;
  };
  std::vector<Grab> grabs_;

  std::unique_ptr<X11Desktop> desktop_;  // made when first asked for
};

}  // namespace platform::win::x11
