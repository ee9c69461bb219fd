// The X11 window backend against a private Xvfb (no window manager), observed through a
// second, plain Xlib connection as another program would see it.
// clang-format off
// gtest before Xlib, whose macros (None, Bool) break gtest's own names.
#include <gtest/gtest.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>
// clang-format on
#include "platform/win/x11_win.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/display/modes.h"
#include "platform/gpu/context.h"
#include "platform/gpu/gl.h"
#include "platform/win/backend.h"
#include "platform/win/win.h"
#include "run_program.h"
#include "xvfb.h"

using namespace platform::win;
namespace display_modes = platform::display_modes;

namespace {

// One message as recordingProc saw it, kept by value so that a test can still inspect it after the
// window itself has been destroyed.
struct Call {
  Hwnd hwnd;
  uint32_t message;
  uintptr_t wParam;
  intptr_t lParam;
};
// The log shared by the window procedure and the tests. It grows until someone clears it, so a
// test clears it just before the action it checks; counts and orders then cover only what follows.
std::vector<Call> gCalls;

// Logs before it passes the message on, so whatever the default handling sends in turn lands later
// in the log. The check that WM_CLOSE precedes WM_DESTROY rests on this order.
intptr_t recordingProc(Hwnd h, uint32_t m, uintptr_t w, intptr_t l) {
  gCalls.push_back({h, m, w, l});
  return defWindowProc(h, m, w, l);
}

// Returns copies in order of arrival, from whichever window they came, so back() is the latest.
// The result may be empty: check that, or wait with pumpUntil, before using back() or an index.
std::vector<Call> callsOf(uint32_t message) {
  std::vector<Call> out;
  for (const Call& c : gCalls)
    if (c.message == message) out.push_back(c);
  return out;
}
// Matches the handle as well as the message, so that a second window getting the same message does
// not end a wait for this one.
bool received(Hwnd h, uint32_t message) {
  return std::any_of(gCalls.begin(), gCalls.end(),
                     [&](const Call& c) { return c.hwnd == h && c.message == message; });
}

// Returns void because the ASSERT macros need it. A failure here leaves only this function; the
// caller runs on to its own next line.
void registerDefaultClass() {
  WndClass wc;
  wc.className = "DEFAULT";
  wc.proc = recordingProc;
  wc.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
  wc.cursor = "arrow";
  wc.background = kBlackBackground;
  ASSERT_NE(registerClass(wc), 0);
}

// Runs the message loop until `done` holds, for at most ten seconds.
bool pumpUntil(const std::function<bool()>& done) {
  // A steady clock, so that a change of the system time can neither cut the wait short nor stretch
  // it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    Msg m;
    // The whole queue is dispatched before the condition is looked at, since most conditions read
    // gCalls, which only fills while messages are dispatched.
    while (peekMessage(&m)) {
      translateMessage(&m);
      dispatchMessage(&m);
    }
    // Tested before the deadline, so a condition that came true in the last pass still counts as
    // success.
    if (done()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    currentBackend()->pumpEvents(20);
  }
}

// Empties the queue (paints included).
void settle() {
  // The condition holds at once, so this is one pass over the queue and never reaches pumpEvents.
  // It does not wait for events that the server has yet to send; use pumpUntil for those.
  pumpUntil([] { return true; });
}

// No display is passed along: xdotool finds the server through DISPLAY in its environment.
ProgramResult xdotool(const std::vector<std::string>& args) {
  return runProgramFile("/usr/bin/xdotool", args);
}

::Window xid(Hwnd h) { return static_cast<::Window>(nativeHandle(h)); }

// Reads a property holding a list of atoms, such as _NET_WM_STATE. A missing property and one of
// another type both give an empty list, so a caller cannot tell them apart.
std::vector<Atom> atomsOf(::Display* dpy, ::Window w, const char* property) {
  std::vector<Atom> out;
  Atom type;
  int format;
  unsigned long n, after;
  unsigned char* data = nullptr;
  // The length is counted in 32-bit units, so this reads at most 32 atoms from the start of the
  // property.
  if (XGetWindowProperty(dpy, w, XInternAtom(dpy, property, False), 0, 32, False, XA_ATOM, &type, &format, &n,
                         &after, &data) == Success &&
      data) {
    // Xlib hands out format 32 data as an array of long, whatever the size of long, and Atom is an
    // unsigned long. That is why the cast is to Atom and not to a 32-bit type.
    out.assign(reinterpret_cast<Atom*>(data), reinterpret_cast<Atom*>(data) + n);
    XFree(data);
  }
  return out;
}

// Root children, top first.
std::vector<::Window> stacking(::Display* dpy) {
  ::Window r, p, *children = nullptr;
  // Stays zero if the query fails, and together with the null list that gives an empty result
  // below.
  unsigned n = 0;
  XQueryTree(dpy, DefaultRootWindow(dpy), &r, &p, &children, &n);
  std::vector<::Window> out(children, children + n);
  if (children) XFree(children);
  // XQueryTree lists children from the bottom up. After the reversal index 0 is the topmost window
  // and a larger index lies further down.
  std::reverse(out.begin(), out.end());
  return out;
}

::Window makeForeign(::Display* dpy, ::Window parent, Rect r, const char* cls, const char* title) {
  ::Window w = XCreateSimpleWindow(dpy, parent, r.left, r.top, r.width(), r.height(), 0, 0, 0);
  // Without a class the window gets no WM_CLASS at all; tests use that for plain parents, covers
  // and frames.
  if (cls) {
    // XClassHint has non-const fields, but XSetClassHint only reads them, so casting the const
    // away changes nothing.
    XClassHint hint{const_cast<char*>(cls), const_cast<char*>(cls)};
    XSetClassHint(dpy, w, &hint);
  }
  if (title) XStoreName(dpy, w, title);
  XMapWindow(dpy, w);
  // Waits until the server has handled the creation and the mapping. The backend asks over another
  // connection, and without this its questions could overtake these requests.
  XSync(dpy, False);
  return w;
}

// Gives each test its own server and two connections to it: the backend's, which is under test,
// and obs_, which plays the other program. What a test reads through obs_ is the server's state,
// not the backend's own idea of it.
class X11WinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gCalls.clear();
    server_ = std::make_unique<Xvfb>(640, 480);
    // If one of these fails, the test body is skipped but TearDown still runs, so TearDown has to
    // cope with a half-finished setup.
    ASSERT_TRUE(server_->ok()) << "Xvfb did not start";
    ASSERT_TRUE(useX11Backend());
    ASSERT_EQ(backendName(), "x11");
    registerDefaultClass();
    obs_ = XOpenDisplay(server_->display().c_str());
    ASSERT_NE(obs_, nullptr);
  }
  void TearDown() override {
    useHeadlessBackend(64, 64);  // closes our connection before the server goes
    // Still null when SetUp stopped before opening it.
    if (obs_) XCloseDisplay(obs_);
    server_.reset();
  }

  // Takes screen edges and passes on a position and a size. It settles before returning, so
  // messages already queued by the creation are dispatched before the test clears gCalls. The
  // handle may be 0; the caller checks it.
  Hwnd popup(Rect r, const char* title = "vyrel2") {
    Hwnd h = createWindow("DEFAULT", title, WS_POPUP | WS_SYSMENU | WS_VISIBLE, r.left, r.top, r.width(),
                          r.height());
    settle();
    return h;
  }

  XWindowAttributes attributes(Hwnd h) {
    XWindowAttributes a{};
    XGetWindowAttributes(obs_, xid(h), &a);
    return a;
  }
  // Attributes give a position relative to the parent, so the origin is translated to the root
  // instead. A window at 5,5 inside a parent at 10,20 comes out at 15,25.
  Rect screenRectOf(::Window w) {
    XWindowAttributes a{};
    XGetWindowAttributes(obs_, w, &a);
    int x = 0, y = 0;
    ::Window child;
    XTranslateCoordinates(obs_, w, DefaultRootWindow(obs_), 0, 0, &x, &y, &child);
    return Rect{x, y, x + a.width, y + a.height};
  }

  // Held by pointer so that TearDown can end the server at a chosen moment, after both connections
  // have been closed.
  std::unique_ptr<Xvfb> server_;
  ::Display* obs_ = nullptr;
};

// ---- Window shapes ----

TEST_F(X11WinTest, FullScreenWindowCoversTheRootAndCarriesItsNames) {
  EXPECT_EQ(getSystemMetrics(SM_CXSCREEN), 640);
  EXPECT_EQ(getSystemMetrics(SM_CYSCREEN), 480);
  Hwnd h = popup(Rect{0, 0, 640, 480});
  ASSERT_NE(h, 0u);
  XWindowAttributes a = attributes(h);
  EXPECT_EQ(a.map_state, IsViewable);
  EXPECT_EQ(screenRectOf(xid(h)), (Rect{0, 0, 640, 480}));

  XClassHint hint{};
  ASSERT_TRUE(XGetClassHint(obs_, xid(h), &hint));
  EXPECT_STREQ(hint.res_name, "DEFAULT");
  EXPECT_STREQ(hint.res_class, "DEFAULT");
  XFree(hint.res_name);
  XFree(hint.res_class);
  char* name = nullptr;
  ASSERT_TRUE(XFetchName(obs_, xid(h), &name));
  EXPECT_STREQ(name, "vyrel2");
  XFree(name);

  std::vector<Atom> state = atomsOf(obs_, xid(h), "_NET_WM_STATE");
  // This popup matches the 640 by 480 screen exactly, and that is the case in which both the full
  // screen and the above state are expected. The captioned window further down must have neither.
  EXPECT_NE(std::find(state.begin(), state.end(), XInternAtom(obs_, "_NET_WM_STATE_FULLSCREEN", False)),
            state.end());
  EXPECT_NE(std::find(state.begin(), state.end(), XInternAtom(obs_, "_NET_WM_STATE_ABOVE", False)),
            state.end());

  // Other programs find it by class and title.
  for (const char* by : {"--class", "--classname"}) {
    ProgramResult found = xdotool({"search", by, "^DEFAULT$"});
    // xdotool prints window ids in decimal, which is what to_string produces, so a plain search in
    // its output is enough.
    EXPECT_NE(found.out.find(std::to_string(xid(h))), std::string::npos) << by << found.out << found.err;
  }
  ProgramResult found = xdotool({"search", "--name", "^vyrel2$"});
  EXPECT_NE(found.out.find(std::to_string(xid(h))), std::string::npos) << found.out << found.err;

  // The EGL surface gets the connection and the window id.
  EXPECT_NE(x11::display(), nullptr);
  // Ids of X resources are valid across the whole server, so those from the backend's connection
  // can be compared with the observer's.
  EXPECT_EQ(x11::rootWindow(), DefaultRootWindow(obs_));
  EXPECT_EQ(x11::screenDepth(), 24);
}

TEST_F(X11WinTest, TheGlContextDrawsIntoOurWindow) {
  // The edges 20..84 and 10..58 make a client area of 64 by 48, the size expected from the context
  // below.
  Hwnd h = popup(Rect{20, 10, 84, 58});
  ASSERT_TRUE(platform::gpu::createForWindow(x11::display(), nativeHandle(h))) << platform::gpu::lastError();
  int w = 0, ht = 0;
  ASSERT_TRUE(platform::gpu::windowSize(&w, &ht));
  EXPECT_EQ(w, 64);
  EXPECT_EQ(ht, 48);
  glClearColor(1, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  ASSERT_TRUE(platform::gpu::swapBuffers());
  glFinish();
  // Syncs the backend's connection, not the observer's: the drawing must have reached the server
  // before XGetImage asks for it over the other one.
  XSync(static_cast<::Display*>(x11::display()), False);
  XImage* img = XGetImage(obs_, xid(h), 0, 0, 64, 48, AllPlanes, ZPixmap);
  ASSERT_NE(img, nullptr);
  // The mask drops the top byte, which carries no colour at depth 24. What remains is red, green,
  // blue from high to low, so full red reads as 0xFF0000.
  EXPECT_EQ(XGetPixel(img, 32, 24) & 0xFFFFFF, 0xFF0000u);
  XDestroyImage(img);
  // The context was made on the backend's connection, so it has to go before TearDown closes that
  // connection.
  platform::gpu::destroy();
}

TEST_F(X11WinTest, CaptionedWindowIsCentredWhereTheCoreSaysAndHidesAndShows) {
  const uint32_t style = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
  const int w = 300, h = 200;
  Hwnd win = createWindow("DEFAULT", "vyrel2", style, (640 - w) / 2, (480 - h) / 2, w, h);
  ASSERT_NE(win, 0u);
  EXPECT_EQ(attributes(win).map_state, IsUnmapped);  // created hidden
  showWindow(win, SW_SHOW);
  settle();
  EXPECT_EQ(attributes(win).map_state, IsViewable);

  Rect outer;
  getWindowRect(win, &outer);
  // Left plus right equals the screen width only if both margins are the same: the window spans
  // 170 to 470, and 170 + 470 = 640. Likewise 140 + 340 = 480 vertically.
  EXPECT_EQ(outer.left + outer.right, 640);
  EXPECT_EQ(outer.top + outer.bottom, 480);
  Point origin{0, 0};
  clientToScreen(win, &origin);
  Rect client;
  getClientRect(win, &client);
  // The X window is the client area alone. The caption exists only in the outer rectangle that the
  // core keeps, so the X window is compared with the translated client origin and not with
  // getWindowRect.
  EXPECT_EQ(screenRectOf(xid(win)),
            (Rect{origin.x, origin.y, origin.x + client.width(), origin.y + client.height()}));
  EXPECT_TRUE(atomsOf(obs_, xid(win), "_NET_WM_STATE").empty());  // neither full screen nor above

  // The position a window manager would honour, for the client area itself.
  XSizeHints hints{};
  long supplied = 0;
  ASSERT_TRUE(XGetWMNormalHints(obs_, xid(win), &hints, &supplied));
  EXPECT_TRUE(hints.flags & USPosition);
  EXPECT_EQ(hints.x, origin.x);
  EXPECT_EQ(hints.y, origin.y);
  // Static gravity makes the requested position that of the client area, so a manager that adds a
  // frame does not push the contents away from it.
  EXPECT_EQ(hints.win_gravity, StaticGravity);

  // Topmost and back, without moving.
  auto above = [&] {
    std::vector<Atom> st = atomsOf(obs_, xid(win), "_NET_WM_STATE");
    return std::find(st.begin(), st.end(), XInternAtom(obs_, "_NET_WM_STATE_ABOVE", False)) != st.end();
  };
  // With SWP_NOMOVE and SWP_NOSIZE the four zeros are ignored; only the stacking changes.
  ASSERT_TRUE(setWindowPos(win, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
  EXPECT_TRUE(above());
  EXPECT_EQ(stacking(obs_).front(), xid(win));
  ASSERT_TRUE(setWindowPos(win, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
  EXPECT_FALSE(above());
  EXPECT_EQ(screenRectOf(xid(win)).left, origin.x);

  showWindow(win, SW_HIDE);
  EXPECT_EQ(attributes(win).map_state, IsUnmapped);
  // Moved while hidden: the new place must not get lost and has to show once the window is mapped
  // again.
  moveWindow(win, 10, 20, w, h);
  showWindow(win, SW_SHOWNA);
  // clientToScreen converts the point in place, so origin, which still holds the earlier screen
  // position, is set back to 0,0 first.
  clientToScreen(win, &(origin = Point{0, 0}));
  EXPECT_EQ(screenRectOf(xid(win)).left, origin.x);
  EXPECT_EQ(screenRectOf(xid(win)).top, origin.y);
}

TEST_F(X11WinTest, PreviewChildFillsTheForeignParentAndEndsWithIt) {
  ::Window parent = makeForeign(obs_, DefaultRootWindow(obs_), Rect{50, 40, 250, 190}, nullptr, nullptr);
  Hwnd p = fromNativeHandle(parent);
  ASSERT_NE(p, 0u);
  Rect pc;
  ASSERT_TRUE(getClientRect(p, &pc));
  EXPECT_EQ(pc, (Rect{0, 0, 200, 150}));
  Hwnd child = createWindow("DEFAULT", "vyrel2", WS_CHILD | WS_VISIBLE, 0, 0, pc.width(), pc.height(), p);
  ASSERT_NE(child, 0u);
  settle();

  ::Window r, xparent, *kids = nullptr;
  unsigned n = 0;
  // Called only for the parent it reports; the list of children comes along and has to be freed.
  ASSERT_TRUE(XQueryTree(obs_, xid(child), &r, &xparent, &kids, &n));
  if (kids) XFree(kids);
  EXPECT_EQ(xparent, parent);
  XWindowAttributes a = attributes(child);
  // Relative to the parent, hence 0,0 here, while the same corner on the screen is the parent's
  // 50,40 below.
  EXPECT_EQ(a.x, 0);
  EXPECT_EQ(a.y, 0);
  EXPECT_EQ(a.width, 200);
  EXPECT_EQ(a.height, 150);
  EXPECT_EQ(a.map_state, IsViewable);
  Point origin{0, 0};
  clientToScreen(child, &origin);
  EXPECT_EQ(origin.x, 50);
  EXPECT_EQ(origin.y, 40);

  EXPECT_EQ(fromNativeHandle(0x7FFFFFF0), 0u);  // an id naming no window yields none

  gCalls.clear();
  // The server destroys all subwindows along with a window, even those made by another client. Our
  // child therefore disappears without a call of ours, and the backend has to learn of it from
  // events.
  XDestroyWindow(obs_, parent);
  XSync(obs_, False);
  ASSERT_TRUE(pumpUntil([&] { return received(child, WM_DESTROY); }));
  EXPECT_FALSE(isWindow(child));
  EXPECT_FALSE(isWindow(p));
  EXPECT_TRUE(received(child, WM_NCDESTROY));
}

TEST_F(X11WinTest, ReparentedIntoAForeignWindowAndBack) {
  ::Window desk =
      makeForeign(obs_, DefaultRootWindow(obs_), Rect{0, 0, 640, 480}, "Progman", "Program Manager");
  Hwnd h = popup(Rect{0, 0, 640, 480});
  // The style is switched from popup to child before the parent is set, and back in the same order
  // below.
  setWindowLongPtr(h, GWL_STYLE, (getWindowLongPtr(h, GWL_STYLE) & ~WS_POPUP) | WS_CHILD);
  Hwnd old = setParent(h, fromNativeHandle(desk));
  // The former parent of a top-level window is reported as the desktop, whereas getParent gives 0
  // for a top-level window.
  EXPECT_EQ(old, getDesktopWindow());
  // Asks the server for the parent, so it shows that the window really moved in the tree and not
  // just in the core's records.
  auto xparent = [&] {
    ::Window r, p, *kids = nullptr;
    unsigned n = 0;
    XQueryTree(obs_, xid(h), &r, &p, &kids, &n);
    if (kids) XFree(kids);
    return p;
  };
  EXPECT_EQ(xparent(), desk);
  EXPECT_EQ(attributes(h).map_state, IsViewable);
  EXPECT_EQ(screenRectOf(xid(h)), (Rect{0, 0, 640, 480}));

  setWindowLongPtr(h, GWL_STYLE, (getWindowLongPtr(h, GWL_STYLE) & ~WS_CHILD) | WS_POPUP);
  setParent(h, 0);
  EXPECT_EQ(xparent(), DefaultRootWindow(obs_));
  EXPECT_EQ(attributes(h).map_state, IsViewable);
  // Taken out, it keeps its names for other programs.
  EXPECT_EQ(findWindow("DEFAULT", "vyrel2"), h);
  ProgramResult found = xdotool({"search", "--name", "^vyrel2$"});
  EXPECT_NE(found.out.find(std::to_string(xid(h))), std::string::npos);
}

// ---- Input ----

TEST_F(X11WinTest, KeysAndMouseArriveAsMessagesWithClientCoordinates) {
  Hwnd h = popup(Rect{100, 80, 300, 230});
  ASSERT_NE(h, 0u);
  // There is no window manager to hand out the focus, so showing the window must have given it.
  // The keys sent below go to whichever window has the focus.
  EXPECT_EQ(getForegroundWindow(), h);
  gCalls.clear();
  ProgramResult r =
      xdotool({"key",       "Escape", "key",  "a",     "key",     "5",     "key",       "F1",  "key",
               "Return",    "key",    "Left", "key",   "shift+b", "key",   "ctrl+Home", "key", "space",
               "mousemove", "150",    "120",  "click", "1",       "click", "3"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The right click is the last thing xdotool does, and events arrive in order, so its release
  // means that all the earlier input has been delivered too.
  ASSERT_TRUE(pumpUntil([&] { return received(h, WM_RBUTTONUP); }));

  std::vector<uint32_t> downs;
  for (const Call& c : callsOf(WM_KEYDOWN)) downs.push_back(static_cast<uint32_t>(c.wParam));
  // Nine key arguments give eleven presses, as shift+b and ctrl+Home each report the modifier
  // first. Letters come as upper-case key codes whether or not Shift is held, so plain a is 'A'.
  const std::vector<uint32_t> expected = {VK_ESCAPE, 'A', '5',        VK_F1,   VK_RETURN, VK_LEFT,
                                          VK_SHIFT,  'B', VK_CONTROL, VK_HOME, VK_SPACE};
  EXPECT_EQ(downs, expected);
  EXPECT_EQ(callsOf(WM_KEYUP).size(), expected.size());

  std::vector<Call> moves = callsOf(WM_MOUSEMOVE);
  ASSERT_FALSE(moves.empty());
  // The pointer is at 150,120 on the screen and the window starts at 100,80, which leaves 50,40.
  // The last move is taken because others may have come before it.
  EXPECT_EQ(GET_X_LPARAM(moves.back().lParam), 50);
  EXPECT_EQ(GET_Y_LPARAM(moves.back().lParam), 40);
  std::vector<Call> left = callsOf(WM_LBUTTONDOWN);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(GET_X_LPARAM(left[0].lParam), 50);
  EXPECT_EQ(GET_Y_LPARAM(left[0].lParam), 40);
  EXPECT_EQ(callsOf(WM_LBUTTONUP).size(), 1u);
  EXPECT_EQ(callsOf(WM_RBUTTONDOWN).size(), 1u);
  Point pt;
  getCursorPos(&pt);
  EXPECT_EQ(pt.x, 150);
  EXPECT_EQ(pt.y, 120);
}

TEST_F(X11WinTest, APostFromAnotherThreadWakesAWaitingGetMessage) {
  // The post may come before getMessage begins to wait or while it is waiting; it has to be
  // received in both cases.
  std::thread poster([] { postMessageFromAnyThread(0, WM_APP + 1, 5, 6); });
  Msg m;
  // The same number as lower and upper bound lets only this one message through.
  ASSERT_EQ(getMessage(&m, 0, WM_APP + 1, WM_APP + 1), 1);
  EXPECT_EQ(m.wParam, 5u);
  poster.join();
}

TEST_F(X11WinTest, HotKeyArrivesAndATakenCombinationIsRefused) {
  Hwnd h = popup(Rect{0, 0, 200, 200});
  ASSERT_TRUE(registerHotKey(h, 7, MOD_CONTROL, 'Q'));
  // Another program holds Ctrl+W.
  XGrabKey(obs_, XKeysymToKeycode(obs_, XK_w), ControlMask, DefaultRootWindow(obs_), False, GrabModeAsync,
           GrabModeAsync);
  // The observer's grab must be in force on the server before the backend tries for the same keys,
  // or the backend could win.
  XSync(obs_, False);
  // X lets only one client grab a given key and modifier combination on a window; a second attempt
  // fails with an error, which must come back as false here.
  EXPECT_FALSE(registerHotKey(h, 8, MOD_CONTROL, 'W'));
  gCalls.clear();
  ASSERT_EQ(xdotool({"key", "ctrl+q"}).exitCode, 0);
  ASSERT_TRUE(pumpUntil([&] { return received(h, WM_HOTKEY); }));
  std::vector<Call> hot = callsOf(WM_HOTKEY);
  ASSERT_EQ(hot.size(), 1u);
  EXPECT_EQ(hot[0].wParam, 7u);
  // The low word holds the modifiers and the high word the key.
  EXPECT_EQ(hot[0].lParam, MAKELPARAM(MOD_CONTROL, 'Q'));
  EXPECT_TRUE(unregisterHotKey(h, 7));
}

TEST_F(X11WinTest, CloseFromTheWindowManagerDestroysTheWindow) {
  Hwnd h = popup(Rect{0, 0, 100, 100});
  // Fetched now, since the handle is no longer valid when the server is asked about the window at
  // the end.
  const ::Window w = xid(h);
  gCalls.clear();
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = w;
  ev.xclient.message_type = XInternAtom(obs_, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(XInternAtom(obs_, "WM_DELETE_WINDOW", False));
  // With an empty event mask the server delivers the event to the client that created the window,
  // whatever that client has selected.
  XSendEvent(obs_, w, False, NoEventMask, &ev);
  XSync(obs_, False);
  ASSERT_TRUE(pumpUntil([&] { return received(h, WM_DESTROY); }));
  std::vector<uint32_t> order;
  for (const Call& c : gCalls)
    if (c.message == WM_CLOSE || c.message == WM_DESTROY) order.push_back(c.message);
  EXPECT_EQ(order, (std::vector<uint32_t>{WM_CLOSE, WM_DESTROY}));
  EXPECT_FALSE(isWindow(h));
  XWindowAttributes a;
  EXPECT_FALSE(XGetWindowAttributes(obs_, w, &a));  // gone from the display
}

TEST_F(X11WinTest, AltF4IsASystemKeyThatClosesTheWindow) {
  Hwnd h = popup(Rect{0, 0, 100, 100});
  gCalls.clear();
  ASSERT_EQ(xdotool({"key", "alt+F4"}).exitCode, 0);
  ASSERT_TRUE(pumpUntil([&] { return received(h, WM_DESTROY); }));
  std::vector<Call> sys = callsOf(WM_SYSKEYDOWN);
  // Alt itself counts as the first system key and F4 as the second; both arrive as WM_SYSKEYDOWN
  // and not as WM_KEYDOWN.
  ASSERT_EQ(sys.size(), 2u);
  EXPECT_EQ(sys[0].wParam, VK_MENU);
  EXPECT_EQ(sys[1].wParam, VK_F4);
  EXPECT_TRUE(sys[1].lParam & (1 << 29));  // with Alt held
  EXPECT_TRUE(received(h, WM_CLOSE));
}

TEST_F(X11WinTest, OtherProgramsMovingFocusAndExposingAreFollowed) {
  Hwnd h = popup(Rect{0, 0, 200, 100});
  EXPECT_EQ(getActiveWindow(), h);

  // Moved and sized from outside: the core takes the new rectangle over.
  gCalls.clear();
  XMoveResizeWindow(obs_, xid(h), 30, 40, 250, 120);
  XSync(obs_, False);
  ASSERT_TRUE(pumpUntil([&] { return received(h, WM_SIZE); }));
  Rect r;
  getWindowRect(h, &r);
  // Position 30,40 plus size 250 by 120 gives the far edges 280 and 160.
  EXPECT_EQ(r, (Rect{30, 40, 280, 160}));
  std::vector<Call> sizes = callsOf(WM_SIZE);
  EXPECT_EQ(sizes.back().lParam, MAKELPARAM(250, 120));

  // Another program takes the focus, then we take it back.
  ::Window other = makeForeign(obs_, DefaultRootWindow(obs_), Rect{300, 300, 400, 400}, "Other", "other");
  gCalls.clear();
  XSetInputFocus(obs_, other, RevertToParent, CurrentTime);
  XSync(obs_, False);
  ASSERT_TRUE(pumpUntil([&] { return received(h, WM_ACTIVATEAPP); }));
  EXPECT_EQ(callsOf(WM_ACTIVATEAPP).back().wParam, 0u);
  EXPECT_EQ(getActiveWindow(), 0u);
  gCalls.clear();
  EXPECT_TRUE(setForegroundWindow(h));
  // Nothing is pumped between the call and this check, so the activation message has to be
  // delivered inside setForegroundWindow.
  EXPECT_EQ(callsOf(WM_ACTIVATEAPP).back().wParam, 1u);
  ::Window focus;
  int revert;
  XGetInputFocus(obs_, &focus, &revert);
  EXPECT_EQ(focus, xid(h));

  // A window that covered ours goes away: ours is painted again.
  ::Window cover = makeForeign(obs_, DefaultRootWindow(obs_), Rect{0, 0, 640, 480}, nullptr, nullptr);
  // Clears away paints already queued, so that the WM_PAINT awaited below comes from the
  // uncovering.
  settle();
  gCalls.clear();
  XUnmapWindow(obs_, cover);
  XSync(obs_, False);
  EXPECT_TRUE(pumpUntil([&] { return received(h, WM_PAINT); }));
}

// ---- Windows of other programs ----

TEST_F(X11WinTest, ForeignWindowsAreFoundMeasuredAndStacked) {
  const ::Window root = DefaultRootWindow(obs_);
  ::Window below = makeForeign(obs_, root, Rect{0, 0, 640, 480}, "Below", "below");
  ::Window progman = makeForeign(obs_, root, Rect{10, 20, 310, 220}, "Progman", "Program Manager");
  ::Window view = makeForeign(obs_, progman, Rect{0, 0, 300, 200}, "SHELLDLL_DefView", "");
  ::Window list = makeForeign(obs_, view, Rect{5, 5, 105, 105}, "SysListView32", "FolderView");

  Hwnd pm = findWindow("progman", "Program Manager");  // class without case
  ASSERT_NE(pm, 0u);
  EXPECT_EQ(nativeHandle(pm), progman);
  EXPECT_EQ(findWindow("Progman", "program manager"), 0u);  // title exactly
  Hwnd dv = findWindowEx(pm, 0, "SHELLDLL_DefView", "");
  ASSERT_NE(dv, 0u);
  Hwnd lv = findWindowEx(dv, 0, "SysListView32", "");
  EXPECT_EQ(nativeHandle(lv), list);
  EXPECT_EQ(getParent(lv), dv);
  EXPECT_EQ(getParent(pm), 0u);
  EXPECT_EQ(getClassName(lv), "SysListView32");
  EXPECT_EQ(getWindowText(pm), "Program Manager");

  Rect r;
  getWindowRect(lv, &r);
  // The offsets add up along the parents: 10 + 0 + 5 = 15 across and 20 + 0 + 5 = 25 down, with a
  // size of 100 by 100.
  EXPECT_EQ(r, (Rect{15, 25, 115, 125}));
  EXPECT_TRUE(isWindowVisible(lv));
  EXPECT_EQ(windowFromPoint(Point{20, 30}), lv);  // the deepest window
  // This point lies outside the second top-level window, which ends at 310,220, so the one beneath
  // it is hit.
  EXPECT_EQ(nativeHandle(windowFromPoint(Point{500, 400})), below);

  // Windows made later start out on top, so the next one down from pm is the first one created.
  EXPECT_EQ(nativeHandle(getWindow(pm, GW_HWNDNEXT)), below);
  EXPECT_EQ(getWindow(fromNativeHandle(below), GW_HWNDPREV), pm);

  showWindow(lv, SW_HIDE);
  XWindowAttributes a;
  XGetWindowAttributes(obs_, list, &a);
  EXPECT_EQ(a.map_state, IsUnmapped);
  EXPECT_FALSE(isWindowVisible(lv));

  // Maximised, as a window manager would mark it.
  Atom states[] = {XInternAtom(obs_, "_NET_WM_STATE_MAXIMIZED_VERT", False),
                   XInternAtom(obs_, "_NET_WM_STATE_MAXIMIZED_HORZ", False)};
  XChangeProperty(obs_, below, XInternAtom(obs_, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(states), 2);
  XSync(obs_, False);
  EXPECT_TRUE(isZoomed(fromNativeHandle(below)));
  EXPECT_FALSE(isZoomed(pm));

  // Messages to other programs go nowhere; a window that vanished is simply gone.
  EXPECT_FALSE(postMessage(lv, WM_USER, 0, 0));
  // Takes its nested windows with it, which is why lv is gone as well although nobody destroyed it
  // directly.
  XDestroyWindow(obs_, progman);
  XSync(obs_, False);
  EXPECT_FALSE(isWindow(pm));
  EXPECT_FALSE(isWindow(lv));
  EXPECT_EQ(getWindowText(pm), "");
  EXPECT_EQ(findWindow("Progman", ""), 0u);

  // Our own window directly behind another program's.
  Hwnd ours = popup(Rect{0, 0, 50, 50}, "ours");
  ::Window top = makeForeign(obs_, root, Rect{0, 0, 60, 60}, "Top", "top");
  ASSERT_TRUE(
      setWindowPos(ours, fromNativeHandle(below), 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE));
  std::vector<::Window> order = stacking(obs_);
  auto at = [&](::Window w) { return std::find(order.begin(), order.end(), w) - order.begin(); };
  EXPECT_LT(at(top), at(below));
  // Index 0 is the top, so one more means directly behind. Among these three windows the order
  // goes from top, ours, below to top, below, ours.
  EXPECT_EQ(at(xid(ours)), at(below) + 1);
}

TEST_F(X11WinTest, ARegisteredMessageCrossesToTheProgramThatMadeTheWindowByItsName) {
  const Atom carrier = XInternAtom(obs_, "_VYREL2_WINDOW_MESSAGE", False);
  // Our numbers are our own: another program knows the message by its name only.
  registerWindowMessage("Padding");
  // Registered second on purpose of the check: its number is not simply the first one handed out,
  // so a match by number alone would not pass unnoticed.
  const uint32_t ping = registerWindowMessage("Test Ping");
  Hwnd ours = popup(Rect{0, 0, 50, 50}, "ours");

  // From the other program to us: delivered as our number, with both parameters.
  auto sendToUs = [&](const char* name, long wParam, long lParam) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = xid(ours);
    e.xclient.message_type = carrier;
    e.xclient.format = 32;
    // The layout both directions share: the message name as an atom, then wParam, then lParam.
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(obs_, name, False));
    e.xclient.data.l[1] = wParam;
    e.xclient.data.l[2] = lParam;
    XSendEvent(obs_, xid(ours), False, NoEventMask, &e);
    XSync(obs_, False);
  };
  sendToUs("test ping", 7, -3);  // names without case, as registerWindowMessage compares them
  ASSERT_TRUE(pumpUntil([&] { return received(ours, ping); }));
  const std::vector<Call> pings = callsOf(ping);
  ASSERT_EQ(pings.size(), 1u);
  EXPECT_EQ(pings[0].wParam, 7u);
  // A negative value has to keep its sign on the way through the event.
  EXPECT_EQ(pings[0].lParam, -3);
  // A name we never registered is nobody's message here.
  gCalls.clear();
  sendToUs("Never Registered", 1, 1);
  // Events from one client keep their order, so once this one is in, the unknown name before it
  // has been dealt with and its absence from the log means something.
  sendToUs("Test Ping", 8, 0);  // what comes after it still arrives
  ASSERT_TRUE(pumpUntil([&] { return received(ours, ping); }));
  for (const Call& c : gCalls) {
    // Ordinary window messages may be in the log as well; only numbers in the registered range
    // matter here.
    if (c.message >= kFirstRegisteredMessage) {
      EXPECT_EQ(c.message, ping);
    }
  }
  EXPECT_EQ(callsOf(ping).at(0).wParam, 8u);

  // From us to the other program's window: the name as an atom, then wParam and lParam.
  ::Window theirs = makeForeign(obs_, DefaultRootWindow(obs_), Rect{0, 0, 40, 40}, "Other", "other");
  Hwnd other = fromNativeHandle(theirs);
  ASSERT_NE(other, 0u);
  EXPECT_TRUE(postMessage(other, ping, 5, 6));
  XEvent got{};
  bool arrived = false;
  // XCheckTypedWindowEvent does not block, so this polls: 500 tries with 10 ms between them, about
  // five seconds at most.
  for (int i = 0; i < 500 && !arrived; ++i) {
    arrived = XCheckTypedWindowEvent(obs_, theirs, ClientMessage, &got);
    if (!arrived) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(arrived);
  EXPECT_EQ(got.xclient.message_type, carrier);
  char* name = XGetAtomName(obs_, static_cast<Atom>(got.xclient.data.l[0]));
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name, "Test Ping");
  XFree(name);
  EXPECT_EQ(got.xclient.data.l[1], 5);
  EXPECT_EQ(got.xclient.data.l[2], 6);
  // Only registered messages travel, and only to a window that is there.
  EXPECT_FALSE(postMessage(other, WM_APP + 1, 0, 0));
  // The number is in the registered range, but no name belongs to it, so there is nothing the
  // other program could recognise.
  EXPECT_FALSE(postMessage(other, ping + 100, 0, 0));
  XDestroyWindow(obs_, theirs);
  XSync(obs_, False);
  EXPECT_FALSE(postMessage(other, ping, 0, 0));
}

// A stand-in window manager: it announces itself, frames one client window and watches the
// requests sent to the root (without redirecting anything).
TEST_F(X11WinTest, WithAWindowManagerRequestsGoThroughItAndFramesAreSeenThrough) {
  const ::Window root = DefaultRootWindow(obs_);
  ::Window check = XCreateSimpleWindow(obs_, root, 0, 0, 1, 1, 0, 0, 0);
  // By convention the root names a check window and that window names itself in the same property.
  // The second entry shows that the manager is still there and the root's entry is not a leftover.
  const Atom checkAtom = XInternAtom(obs_, "_NET_SUPPORTING_WM_CHECK", False);
  XChangeProperty(obs_, root, checkAtom, XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&check), 1);
  XChangeProperty(obs_, check, checkAtom, XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&check), 1);
  ::Window frame = makeForeign(obs_, root, Rect{100, 50, 320, 270}, nullptr, nullptr);
  ::Window client = makeForeign(obs_, frame, Rect{4, 20, 214, 216}, "Gedit", "notes");
  // A window manager puts WM_STATE on the client windows it manages and not on its frames, which
  // is what tells the two apart.
  const Atom wmState = XInternAtom(obs_, "WM_STATE", False);
  long normal[2] = {NormalState, 0};
  XChangeProperty(obs_, client, wmState, wmState, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(normal), 2);
  // Lets the observer see messages sent to the root for the manager. Redirection is not selected,
  // so mapping and stacking requests still take effect directly.
  XSelectInput(obs_, root, SubstructureNotifyMask);
  XSync(obs_, False);

  // The client, not its frame, is the window of the other program.
  Hwnd found = findWindow("gedit", "notes");
  ASSERT_NE(found, 0u);
  EXPECT_EQ(nativeHandle(found), client);
  // In the X tree its parent is the frame, yet it has to count as a top-level window.
  EXPECT_EQ(getParent(found), 0u);
  Rect r;
  getClientRect(found, &r);
  EXPECT_EQ(r, (Rect{0, 0, 210, 196}));
  Point origin{0, 0};
  clientToScreen(found, &origin);
  // Frame position plus the client's place inside it: 100 + 4 and 50 + 20.
  EXPECT_EQ(origin.x, 104);
  EXPECT_EQ(origin.y, 70);
  EXPECT_EQ(windowFromPoint(Point{150, 100}), found);

  // Requests to the window manager, as client messages to the root.
  auto nextMessage = [&](const char* type, XClientMessageEvent* out) {
    // Skips and discards every event that is not of the wanted type, so messages have to be asked
    // for in the order in which they are sent.
    const Atom want = XInternAtom(obs_, type, False);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      while (XPending(obs_)) {
        XEvent ev;
        XNextEvent(obs_, &ev);
        if (ev.type == ClientMessage && ev.xclient.message_type == want) {
          *out = ev.xclient;
          return true;
        }
      }
      // Polls the socket only once XPending finds nothing: events that Xlib has already read into
      // its own queue would not wake poll.
      pollfd p{ConnectionNumber(obs_), POLLIN, 0};
      poll(&p, 1, 20);
    }
    return false;
  };
  XClientMessageEvent m{};
  EXPECT_TRUE(setForegroundWindow(found));
  ASSERT_TRUE(nextMessage("_NET_ACTIVE_WINDOW", &m));
  EXPECT_EQ(m.window, client);
  EXPECT_EQ(m.data.l[0], 2);  // on the user's behalf

  Hwnd h = popup(Rect{0, 0, 100, 100});
  ASSERT_TRUE(setWindowPos(h, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE));
  ASSERT_TRUE(nextMessage("_NET_WM_STATE", &m));
  EXPECT_EQ(m.window, xid(h));
  EXPECT_EQ(m.data.l[0], 1);  // add
  EXPECT_EQ(static_cast<Atom>(m.data.l[1]), XInternAtom(obs_, "_NET_WM_STATE_ABOVE", False));
}

TEST(X11WinProcesses, SecondInstanceFindsAndRaisesTheFirstOnesWindow) {
  Xvfb server(640, 480);
  ASSERT_TRUE(server.ok());
  // The child writes to ready once its window exists; the parent keeps stop open for as long as
  // the child should live.
  int ready[2], stop[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(stop), 0);
  // Forked before this process connects to the server. Each side then opens its own connection;
  // one shared by both would mix up their requests and replies.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The first instance: its window, then it waits until the test is done.
    close(ready[0]);
    // If the child kept its copy of the write end, its read on stop would never see the end of the
    // pipe.
    close(stop[1]);
    gCalls.clear();
    WndClass wc;
    wc.className = "DEFAULT";
    wc.proc = recordingProc;
    // _exit leaves without running the exit handlers or flushing the buffers copied from the
    // parent, so the child adds nothing to the test's output.
    if (!useX11Backend() || !registerClass(wc)) _exit(2);
    Hwnd h = createWindow("DEFAULT", "vyrel2", WS_POPUP | WS_VISIBLE, 0, 0, 200, 200);
    char id = h ? 1 : 0;
    if (write(ready[1], &id, 1) != 1) _exit(3);
    char c;
    // Blocks until the parent closes its end, or dies. The connection, and with it the window,
    // stays open meanwhile, though the child handles no messages.
    while (read(stop[0], &c, 1) > 0) {
    }
    _exit(0);
  }
  // With only the child holding the write end, a child that dies early makes the read below return
  // 0 and the test fail instead of hanging.
  close(ready[1]);
  close(stop[0]);
  pollfd p{ready[0], POLLIN, 0};
  char id = 0;
  ASSERT_EQ(poll(&p, 1, 20000), 1);
  ASSERT_EQ(read(ready[0], &id, 1), 1);
  ASSERT_EQ(id, 1);
  close(ready[0]);

  ASSERT_TRUE(useX11Backend());
  registerDefaultClass();
  Hwnd mine = createWindow("DEFAULT", "second", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480);
  ASSERT_NE(mine, 0u);
  ::Display* obs = XOpenDisplay(server.display().c_str());
  ASSERT_NE(obs, nullptr);
  EXPECT_EQ(stacking(obs).front(), xid(mine));

  Hwnd first = findWindow("DEFAULT", "vyrel2");
  ASSERT_NE(first, 0u);
  EXPECT_NE(first, mine);
  // The first window has the same class and was found by the same kind of call, but it must not be
  // taken for one of ours.
  EXPECT_EQ(ownWindowFromNative(nativeHandle(first)), 0u);  // the other process's
  EXPECT_EQ(getClassName(first), "DEFAULT");
  EXPECT_EQ(findWindow("DEFAULT", "second"), mine);  // ours come first
  EXPECT_TRUE(setForegroundWindow(first));
  EXPECT_EQ(stacking(obs).front(), xid(first));
  ::Window focus;
  int revert;
  XGetInputFocus(obs, &focus, &revert);
  EXPECT_EQ(focus, xid(first));
  EXPECT_EQ(getActiveWindow(), 0u);  // activation left this program

  XCloseDisplay(obs);
  useHeadlessBackend(64, 64);
  // Ends the child's read, so it leaves its loop and exits with 0, the status checked below.
  close(stop[1]);
  int status = -1;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// ---- Cursor ----

TEST_F(X11WinTest, CursorMovesHidesAndStaysInsideItsClip) {
  Hwnd h = popup(Rect{0, 0, 640, 480});
  ASSERT_TRUE(setCursorPos(33, 44));
  ::Window r, c;
  int rx, ry, wx, wy;
  unsigned mask;
  XQueryPointer(obs_, DefaultRootWindow(obs_), &r, &c, &rx, &ry, &wx, &wy, &mask);
  EXPECT_EQ(rx, 33);
  EXPECT_EQ(ry, 44);
  Point pt;
  getCursorPos(&pt);
  EXPECT_EQ(pt.x, 33);
  EXPECT_EQ(pt.y, 44);

  auto cursorVisible = [&] {
    XFixesCursorImage* img = XFixesGetCursorImage(obs_);
    // A failed query counts as visible, so it cannot make the hidden check pass by accident.
    if (!img) return true;
    bool any = false;
    // Each pixel carries its alpha in bits 24 to 31. A hidden cursor is one in which that is zero
    // everywhere.
    for (int i = 0; i < img->width * img->height; ++i) any = any || (img->pixels[i] >> 24) != 0;
    XFree(img);
    return any;
  };
  EXPECT_TRUE(cursorVisible());
  showCursor(false);
  // This syncs the observer's connection only, so the check also relies on showCursor having sent
  // its own request to the server.
  XSync(obs_, False);
  EXPECT_FALSE(cursorVisible());
  showCursor(true);
  XSync(obs_, False);
  EXPECT_TRUE(cursorVisible());

  Rect clip{100, 100, 200, 150};
  ASSERT_TRUE(clipCursor(&clip));
  // Another program moves the pointer to 5,5, outside the clip; it must still end up inside. After
  // the clip is lifted the same move has to arrive at exactly 5,5.
  XWarpPointer(obs_, None, DefaultRootWindow(obs_), 0, 0, 0, 0, 5, 5);
  XSync(obs_, False);
  XQueryPointer(obs_, DefaultRootWindow(obs_), &r, &c, &rx, &ry, &wx, &wy, &mask);
  EXPECT_TRUE(clip.contains(Point{rx, ry})) << rx << "," << ry;
  ASSERT_TRUE(clipCursor(nullptr));
  XWarpPointer(obs_, None, DefaultRootWindow(obs_), 0, 0, 0, 0, 5, 5);
  XSync(obs_, False);
  XQueryPointer(obs_, DefaultRootWindow(obs_), &r, &c, &rx, &ry, &wx, &wy, &mask);
  EXPECT_EQ(rx, 5);
  EXPECT_EQ(ry, 5);
  destroyWindow(h);
}

TEST_F(X11WinTest, LostConnectionClosesTheWindowsWithoutEndingTheProgram) {
  Hwnd h = popup(Rect{0, 0, 100, 100});
  ::Window parent = makeForeign(obs_, DefaultRootWindow(obs_), Rect{200, 200, 300, 300}, nullptr, nullptr);
  Hwnd preview =
      createWindow("DEFAULT", "vyrel2", WS_CHILD | WS_VISIBLE, 0, 0, 100, 100, fromNativeHandle(parent));
  ASSERT_NE(preview, 0u);
  // The observer loses its connection too; it must not end the test.
  XSetIOErrorExitHandler(
      obs_, [](::Display*, void*) {}, nullptr);
  // Losing the connection normally makes Xlib end the process, so the observer's exit handler has
  // to be replaced before the server is killed.
  server_->kill();
  gCalls.clear();
  EXPECT_TRUE(pumpUntil([&] { return received(h, WM_DESTROY) && received(preview, WM_DESTROY); }));
  // One for each window, the popup and the preview child: both go through the normal closing path
  // and not straight to destruction.
  EXPECT_EQ(callsOf(WM_CLOSE).size(), 2u);
  EXPECT_FALSE(currentBackend()->canDeliver());
  Msg m;
  // With the connection gone this must return at once with nothing, not wait or fail.
  EXPECT_FALSE(peekMessage(&m, 0, WM_USER, WM_USER));
  EXPECT_EQ(createWindow("DEFAULT", "late", WS_POPUP, 0, 0, 10, 10), 0u);
}

// ---- Display modes ----

TEST(DisplayModes, TheScreenSizeAtSixteenAndThirtyTwoBits) {
  // The last field is the desktop's expected bits per pixel, which differs from the depth: 24
  // colour bits are stored in 32, while depth 16 stays 16.
  struct Case {
    int w, h, depth, bits;
  } cases[] = {{640, 480, 24, 32}, {320, 240, 16, 16}};
  for (const Case& c : cases) {
    Xvfb server(c.w, c.h, c.depth);
    ASSERT_TRUE(server.ok());
    std::vector<display_modes::DisplayMode> modes = display_modes::enumerate();
    EXPECT_NE(std::find(modes.begin(), modes.end(), display_modes::DisplayMode{c.w, c.h, 16}), modes.end());
    EXPECT_NE(std::find(modes.begin(), modes.end(), display_modes::DisplayMode{c.w, c.h, 32}), modes.end());
    EXPECT_LE(modes.size(), display_modes::kMaxModes);
    for (size_t i = 0; i < modes.size(); ++i) {
      EXPECT_TRUE(modes[i].bitsPerPixel == 16 || modes[i].bitsPerPixel == 32);
      if (i > 0) {
        // Compares neighbours only, so a duplicate is noticed only if the two equal modes stand
        // next to each other.
        EXPECT_FALSE(modes[i] == modes[i - 1]);
      }
    }
    display_modes::DisplayMode desk;
    ASSERT_TRUE(display_modes::desktopMode(&desk));
    EXPECT_EQ(desk, (display_modes::DisplayMode{c.w, c.h, c.bits}));
  }
  EXPECT_TRUE(display_modes::enumerate(":9999").empty());
  display_modes::DisplayMode none;
  EXPECT_FALSE(display_modes::desktopMode(&none, ":9999"));
}

TEST(X11WinBackend, NoDisplayMeansNoBackend) {
  const char* old = getenv("DISPLAY");
  // Copied because setenv may invalidate the pointer from getenv. Afterwards old serves only to
  // tell whether the variable was set.
  std::string saved = old ? old : "";
  setenv("DISPLAY", ":9999", 1);
  EXPECT_FALSE(useX11Backend());
  // A variable that was not set is removed again and not left empty, so that later tests in this
  // process find the environment as it was.
  if (old)
    setenv("DISPLAY", saved.c_str(), 1);
  else
    unsetenv("DISPLAY");
}

}  // namespace
