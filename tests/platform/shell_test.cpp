// The desktop's side of running as a screen saver and as a live wallpaper: keeping other
// savers away, the power events, and the desktop (icon window, stacking, our layers, what
// covers the display): in memory, and on real displays without a window manager, with openbox,
// and with openbox under a compositing manager.
// clang-format off
// gtest before Xlib, whose macros (None, Bool) break gtest's own names.
#include <gtest/gtest.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
// clang-format on
#include "platform/shell/shell.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <sstream>
#include <vector>

#include "platform/shell/desktop.h"
#include "platform/win/backend.h"
#include "platform/win/headless_desktop.h"
#include "platform/win/win.h"
#include "support/run_program.h"
#include "support/x11_desktop.h"
#include "support/xvfb.h"

namespace {

namespace win = platform::win;
namespace shell = platform::shell;
namespace headless = platform::win::headless;

// The in-memory backend has no saver to hold back, so both directions of the switch report false,
// and startPowerEvents reports that nothing was started.
TEST(Shell, HeadlessHasNoOtherSaversAndNoPowerEvents) {
  win::useHeadlessBackend(320, 200);
  EXPECT_FALSE(platform::shell::suspendOtherSavers(true));
  EXPECT_FALSE(platform::shell::suspendOtherSavers(false));
  EXPECT_FALSE(platform::shell::startPowerEvents(1));
  platform::shell::stopPowerEvents();  // harmless without a start
}

// Two suspends are paired with two releases, and each of the four calls has to report success, the
// inner ones included. The server is a local of this body, so the switch of backend has to be the
// last statement.
TEST(Shell, DisplaySuspendsItsScreenSaverAndLetsItGo) {
  Xvfb server(320, 200);
  ASSERT_TRUE(server.ok()) << "Xvfb did not start";
  ASSERT_TRUE(win::useX11Backend());
  EXPECT_TRUE(platform::shell::suspendOtherSavers(true));
  EXPECT_TRUE(platform::shell::suspendOtherSavers(true));  // nesting is the server's business
  EXPECT_TRUE(platform::shell::suspendOtherSavers(false));
  EXPECT_TRUE(platform::shell::suspendOtherSavers(false));
  win::useHeadlessBackend(320, 200);  // our connection goes before the server
}

// ---- Helpers --------------------------------------------------------------------------------

constexpr uint32_t kStackingChanged = win::WM_APP + 7;
// A global, because a window procedure gets no context of its own. It carries over from test to
// test, so a test sets it to zero before the changes it wants to count.
int gStackingMessages = 0;

// Counts and then hands every message on, the counted one too, so the window otherwise behaves by
// default. The count only moves when messages are dispatched: read it after pump() or through
// pumpUntil().
intptr_t countingProc(win::Hwnd h, uint32_t m, uintptr_t w, intptr_t l) {
  if (m == kStackingChanged) ++gStackingMessages;
  return win::defWindowProc(h, m, w, l);
}

// Our render window as the wallpaper makes it: a hidden popup over the whole screen.
win::Hwnd makeOurWindow() {
  win::WndClass wc;
  wc.className = "DEFAULT";
  wc.proc = countingProc;
  wc.background = win::kBlackBackground;
  win::registerClass(wc);
  // The size comes from the backend in use, so a backend must be chosen before this is called: 320
  // x 200 in memory, 400 x 300 on the X11Desktop server.
  const int w = win::getSystemMetrics(win::SM_CXSCREEN), h = win::getSystemMetrics(win::SM_CYSCREEN);
  // WS_POPUP without a visible style leaves the window hidden, so a test can set its layer and
  // place before showWindow.
  return win::createWindow("DEFAULT", "vyrel2", win::WS_POPUP, 0, 0, w, h);
}

// Empties the queue without blocking, including messages that a dispatched one adds, and returns
// as soon as peekMessage finds nothing.
void pump() {
  win::Msg m;
  while (win::peekMessage(&m)) win::dispatchMessage(&m);
}

// Pumps our messages until done() holds, at most ten seconds.
bool pumpUntil(const std::function<bool()>& done) {
  return waitUntil(
      [&] {
        // Pumping comes before each check, so done() sees the effect of the messages that have
        // just arrived.
        pump();
        return done();
      },
      std::chrono::milliseconds(10000));
}

// A window that is not in the list gives order.size(), one past the last valid index.
size_t indexOf(const std::vector<win::Hwnd>& order, win::Hwnd h) {
  return static_cast<size_t>(std::find(order.begin(), order.end(), h) - order.begin());
}

// ---- The desktop in memory ------------------------------------------------------------------

TEST(HeadlessDesktop, StartsAsABareRoot) {
  // The checks below need a desktop without clients, so choosing the backend has to drop whatever
  // an earlier test in the same process has added.
  win::useHeadlessBackend(320, 200);
  EXPECT_EQ(shell::iconWindow(), 0u);
  EXPECT_TRUE(shell::stackingOrder().empty());
  EXPECT_EQ(shell::foregroundWindow(), 0u);
  EXPECT_EQ(shell::windowAt({10, 10}), 0u);
  EXPECT_FALSE(shell::screenSaverActive());
  // The root counts as the desktop's own window even when there is no icon window.
  EXPECT_TRUE(shell::isDesktopOwnWindow(win::getDesktopWindow()));
}

TEST(HeadlessDesktop, KnowsTheIconWindowPanelsAndWhatCoversTheScreen) {
  win::useHeadlessBackend(320, 200);
  // The last argument makes the client see-through; left out, it is opaque. Rectangles are left,
  // top, right, bottom, so the panel below with {0, 180, 320, 200} is a strip 20 pixels high.
  const win::Hwnd seeThrough =
      headless::addClient(headless::ClientKind::Desktop, "Xfdesktop", {0, 0, 320, 200}, true);
  const win::Hwnd opaque = headless::addClient(headless::ClientKind::Desktop, "Pcmanfm", {0, 0, 320, 200});
  const win::Hwnd panel = headless::addClient(headless::ClientKind::Dock, "Panel", {0, 180, 320, 200});
  const win::Hwnd editor = headless::addClient(headless::ClientKind::Normal, "Gedit", {50, 50, 150, 150});
  // A new desktop window goes to the bottom: the see-through one is the top-most icon window.
  EXPECT_EQ(shell::stackingOrder(), (std::vector<win::Hwnd>{opaque, seeThrough, panel, editor}));
  EXPECT_EQ(shell::iconWindow(), seeThrough);
  EXPECT_TRUE(shell::isSeeThrough(seeThrough));
  EXPECT_FALSE(shell::isSeeThrough(opaque));
  for (win::Hwnd own : {seeThrough, opaque, panel}) EXPECT_TRUE(shell::isDesktopOwnWindow(own));
  EXPECT_FALSE(shell::isDesktopOwnWindow(editor));

  // Three points, three layers: (100, 100) is inside the editor's 50 to 150 square, (10, 190) is
  // in the panel's strip from 180 down, and (10, 10) is covered by the two icon windows alone, of
  // which the upper one answers.
  EXPECT_EQ(shell::windowAt({100, 100}), editor);
  EXPECT_EQ(shell::windowAt({10, 190}), panel);
  EXPECT_EQ(shell::windowAt({10, 10}), seeThrough);
  // A hidden window keeps its place in the list but is no longer hit, so the same point falls
  // through to the icon window.
  ASSERT_TRUE(headless::showClient(editor, false));
  EXPECT_EQ(shell::windowAt({100, 100}), seeThrough);
  ASSERT_TRUE(headless::showClient(editor, true));

  EXPECT_FALSE(shell::isMaximized(editor));
  ASSERT_TRUE(headless::setMaximized(editor, true));
  EXPECT_TRUE(shell::isMaximized(editor));
  ASSERT_TRUE(headless::setMaximized(editor, false));
  // Full screen counts as maximised as well. The maximised state was taken off first, so the
  // answer can only come from this one.
  ASSERT_TRUE(headless::setFullscreen(editor, true));
  EXPECT_TRUE(shell::isMaximized(editor));

  headless::setActiveClient(editor);
  EXPECT_EQ(shell::foregroundWindow(), editor);
  headless::setScreenSaverActive(true);
  EXPECT_TRUE(shell::screenSaverActive());

  // Another program lowers its window; the icon window goes away.
  ASSERT_TRUE(headless::lowerClient(editor));
  // Stacking lists run bottom first: front() is the lowest window, here below even the two desktop
  // windows.
  EXPECT_EQ(shell::stackingOrder().front(), editor);
  ASSERT_TRUE(win::isWindow(seeThrough));
  // Hiding the upper icon window is enough to pass the role on to the next one of the desktop
  // kind.
  headless::showClient(seeThrough, false);
  EXPECT_EQ(shell::iconWindow(), opaque);
}

TEST(HeadlessDesktop, OurWindowTakesItsPlacesAndTheWatchHearsOfEveryChange) {
  win::useHeadlessBackend(320, 200);
  gStackingMessages = 0;
  const win::Hwnd icon = headless::addClient(headless::ClientKind::Desktop, "Nemo-desktop", {0, 0, 320, 200});
  const win::Hwnd editor = headless::addClient(headless::ClientKind::Normal, "Gedit", {50, 50, 150, 150});
  const win::Hwnd ours = makeOurWindow();
  ASSERT_NE(ours, 0u);
  // The watch starts before the first layer change, so that change, the showing and the restacking
  // below can all be reported.
  shell::watchStacking(ours, kStackingChanged);

  ASSERT_TRUE(shell::setLayer(ours, shell::Layer::Desktop));
  win::showWindow(ours, win::SW_SHOWNA);
  // The top of the desktop layer: above the icon window, below normal windows.
  EXPECT_EQ(shell::stackingOrder(), (std::vector<win::Hwnd>{icon, ours, editor}));
  // One restacking and the whole order expected after it, bottom first.
  struct Case {
    shell::Place place;
    std::vector<win::Hwnd> order;
  };
  // The cases build on each other. From {icon, ours, editor} the first moves our window down, the
  // second up again and the third down, so each has to change the order and none can pass by doing
  // nothing. Keep that in mind when adding or reordering them.
  const Case cases[] = {
      {shell::Place::BelowSibling, {ours, icon, editor}},
      {shell::Place::AboveSibling, {icon, ours, editor}},
      {shell::Place::Bottom, {ours, icon, editor}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(shell::restack(ours, c.place, icon));
    EXPECT_EQ(shell::stackingOrder(), c.order);
  }
  // The last case left our window at the bottom, so it is what lies under the icon window, and
  // under it there is nothing, which is reported as 0.
  EXPECT_EQ(shell::windowBelow(icon), ours);
  EXPECT_EQ(shell::windowBelow(ours), 0u);
  EXPECT_FALSE(shell::restack(editor, shell::Place::Bottom));         // not ours
  EXPECT_FALSE(shell::restack(ours, shell::Place::BelowSibling, 0));  // no sibling
  // Our window covers the whole screen but is lowest, so the windows above it are the ones hit.
  EXPECT_EQ(shell::windowAt({100, 100}), editor);
  EXPECT_EQ(shell::windowAt({10, 10}), icon);

  // In front it is on top; a topmost window stays above what other programs open then.
  ASSERT_TRUE(shell::setLayer(ours, shell::Layer::Front));
  win::setWindowPos(ours, win::HWND_TOPMOST, 0, 0, 0, 0, win::SWP_NOMOVE | win::SWP_NOSIZE);
  // The dialog is opened after our window went topmost and covers 10 to 60, so the hit at (20, 20)
  // shows that our window stayed above it.
  const win::Hwnd dialog = headless::addClient(headless::ClientKind::Normal, "Zenity", {10, 10, 60, 60});
  EXPECT_EQ(shell::stackingOrder(), (std::vector<win::Hwnd>{icon, editor, dialog, ours}));
  EXPECT_EQ(shell::windowAt({20, 20}), ours);
  EXPECT_EQ(shell::windowBelow(ours), dialog);

  pump();
  // A lower bound, because several changes may be told in one message: eight steps since the watch
  // began may give fewer than eight messages, but no fewer than five.
  EXPECT_GE(gStackingMessages, 5);
  // Zeros end the watch. The queue was emptied just before, so a message counted from here on
  // could only come from the raise below.
  shell::watchStacking(0, 0);
  gStackingMessages = 0;
  headless::raiseClient(icon);
  pump();
  EXPECT_EQ(gStackingMessages, 0);
}

// ---- Real desktops --------------------------------------------------------------------------

enum class Desk { NoManager, Openbox, Composited };

// Gives the last part of each test's name. gtest takes only letters, digits and underscores there,
// so no spaces or dashes. The default branch stands for Composited and gives every path a return
// value.
std::string deskName(const ::testing::TestParamInfo<Desk>& info) {
  switch (info.param) {
    case Desk::NoManager:
      return "NoWindowManager";
    case Desk::Openbox:
      return "Openbox";
    default:
      return "OpenboxComposited";
  }
}

// Runs each test on a private 400 x 300 X server, once per Desk. other_ plays the other programs
// on a connection of its own, and through that connection the tests read the server's state to
// hold against the shell's answers.
class X11Desktop : public ::testing::TestWithParam<Desk> {
 protected:
  // Each part needs the ones before it: server, window manager, compositor, the other program,
  // then our own connection. A failed assertion here makes gtest skip the test body, but TearDown
  // still runs.
  void SetUp() override {
    server_ = std::make_unique<Xvfb>(400, 300);
    ASSERT_TRUE(server_->ok()) << "Xvfb did not start";
    // Composited gets openbox too; xcompmgr comes in addition to it, not in its place.
    if (GetParam() != Desk::NoManager) {
      wm_ = std::make_unique<WindowManager>();
      ASSERT_TRUE(wm_->ok()) << "openbox did not take the screen";
    }
    if (GetParam() == Desk::Composited) {
      cm_ = std::make_unique<Compositor>();
      ASSERT_TRUE(cm_->ok()) << "xcompmgr did not start";
    }
    other_ = std::make_unique<OtherProgram>();
    ASSERT_TRUE(other_->ok());
    ASSERT_TRUE(win::useX11Backend());
  }
  // Takes things down in the reverse order, so no client outlives the server. After a SetUp that
  // stopped early some pointers are still null, and resetting those does nothing.
  void TearDown() override {
    win::useHeadlessBackend(320, 200);  // our connection goes before the server
    other_.reset();
    cm_.reset();
    wm_.reset();
    server_.reset();
  }
  bool managed() const { return GetParam() != Desk::NoManager; }
  ::Display* dpy() const { return other_->display(); }
  static ::Window xid(win::Hwnd h) { return static_cast<::Window>(win::nativeHandle(h)); }
  // The stacking as the display has it: the root's children, bottom first, a window
  // manager's frame standing for the window inside it; as windows of the given set.
  std::vector<::Window> order(const std::vector<::Window>& of) {
    // The outer loop walks the root's children, so the result has the display's order and not that
    // of the argument. Asked for {ours, icon} while the root holds ours above the icon's frame, it
    // gives {icon, ours}. A window whose top-level is not among the children is left out.
    std::vector<::Window> out;
    for (::Window c : rootChildren(dpy()))
      for (::Window w : of)
        if (topLevelOf(dpy(), w) == c) out.push_back(w);
    return out;
  }
  // want is both the set to look for and the order expected, so windows not named in it, wherever
  // they lie, do not matter. It polls because a window manager restacks in its own time. On a
  // timeout it records the order found and returns false; the callers' ASSERT_TRUE then ends the
  // test.
  bool orderBecomes(const std::vector<::Window>& want) {
    if (pumpUntil([&] { return order(want) == want; })) return true;
    std::ostringstream text;
    text << "stacking (bottom first):" << std::hex;
    for (::Window w : rootChildren(dpy())) text << " " << w;
    text << "; wanted:";
    for (::Window w : want) text << " " << w << " (in " << topLevelOf(dpy(), w) << ")";
    ADD_FAILURE() << text.str();
    return false;
  }

  std::unique_ptr<Xvfb> server_;
  // Null on the desktop without a manager; cm_ is null unless the desktop is composited.
  std::unique_ptr<WindowManager> wm_;
  std::unique_ptr<Compositor> cm_;
  std::unique_ptr<OtherProgram> other_;
};

TEST_P(X11Desktop, OurWindowGoesBelowAndAboveTheIconWindowAndClicksPassThroughIt) {
  const ::Window icon = other_->makeWindow("DESKTOP", 0, 0, 400, 300, 0x3050A0);
  const win::Hwnd iconHwnd = shell::iconWindow();
  ASSERT_NE(iconHwnd, 0u);
  EXPECT_EQ(win::nativeHandle(iconHwnd), icon);
  EXPECT_FALSE(shell::isSeeThrough(iconHwnd));  // the default visual has no alpha
  EXPECT_TRUE(shell::isDesktopOwnWindow(iconHwnd));

  const win::Hwnd ours = makeOurWindow();
  ASSERT_TRUE(shell::setLayer(ours, shell::Layer::Desktop));
  // Placed before it is shown: the place is taken once it is mapped.
  ASSERT_TRUE(shell::restack(ours, shell::Place::BelowSibling, iconHwnd));
  win::showWindow(ours, win::SW_SHOWNA);
  ASSERT_TRUE(orderBecomes({xid(ours), icon}));
  // The shell's own list has to agree with the server's: our window directly below the icon
  // window, with nothing between.
  EXPECT_EQ(indexOf(shell::stackingOrder(), ours) + 1, indexOf(shell::stackingOrder(), iconHwnd));
  ASSERT_TRUE(shell::restack(ours, shell::Place::AboveSibling, iconHwnd));
  ASSERT_TRUE(orderBecomes({icon, xid(ours)}));
  EXPECT_EQ(shell::windowBelow(ours), iconHwnd);
  ASSERT_TRUE(shell::restack(ours, shell::Place::Bottom));
  ASSERT_TRUE(orderBecomes({xid(ours), icon}));

  // What the other programs see of it: the desktop's type, never focused, no input shape.
  ::Window w = xid(ours);
  Atom type = None, actual = None;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  ASSERT_EQ(XGetWindowProperty(dpy(), w, XInternAtom(dpy(), "_NET_WM_WINDOW_TYPE", False), 0, 1, False,
                               XA_ATOM, &actual, &format, &n, &after, &data),
            Success);
  // The call above also returns Success when the property does not exist, and then leaves data
  // null.
  ASSERT_NE(data, nullptr);
  // Xlib hands out 32-bit property items as longs, the size of an Atom, so the buffer can be read
  // as one.
  type = *reinterpret_cast<Atom*>(data);
  XFree(data);
  EXPECT_EQ(type, XInternAtom(dpy(), "_NET_WM_WINDOW_TYPE_DESKTOP", False));
  XWMHints* hints = XGetWMHints(dpy(), w);
  ASSERT_NE(hints, nullptr);
  // The input field means something only when this flag is set, so the flag is checked first.
  EXPECT_TRUE(hints->flags & InputHint);
  EXPECT_FALSE(hints->input);
  XFree(hints);
  // Starts at -1 so that the 0 expected below must be the server's answer: an empty input shape,
  // which lets the pointer through to the window beneath.
  int count = -1, ordering = 0;
  XRectangle* rects = XShapeGetRectangles(dpy(), w, ShapeInput, &count, &ordering);
  EXPECT_EQ(count, 0);
  if (rects) XFree(rects);

  // Above the opaque icon window (covering it), a click on the desktop still reaches it.
  ASSERT_TRUE(shell::restack(ours, shell::Place::AboveSibling, iconHwnd));
  ASSERT_TRUE(orderBecomes({icon, xid(ours)}));
  other_->takeClicks(icon);
  // (200, 150) is the middle of the screen, covered by both windows with ours on top, so the click
  // can reach the icon window only through ours.
  ASSERT_EQ(runProgramFile("/usr/bin/xdotool", {"mousemove", "200", "150", "click", "1"}).exitCode, 0);
  EXPECT_TRUE(waitUntil([&] { return other_->takeClicks(icon) > 0; }));
}

TEST_P(X11Desktop, TheFrontLayerTakesInputAboveNormalWindows) {
  const ::Window editor = other_->makeWindow("NORMAL", 40, 40, 200, 150, 0xC0C0C0);
  const win::Hwnd ours = makeOurWindow();
  ASSERT_TRUE(shell::setLayer(ours, shell::Layer::Desktop));
  win::showWindow(ours, win::SW_SHOWNA);
  ASSERT_TRUE(shell::restack(ours, shell::Place::Bottom));
  ASSERT_TRUE(orderBecomes({xid(ours), editor}));

  ASSERT_TRUE(shell::setLayer(ours, shell::Layer::Front));
  // The zeros are ignored: with SWP_NOMOVE and SWP_NOSIZE the call changes just the stacking.
  win::setWindowPos(ours, win::HWND_TOPMOST, 0, 0, 0, 0, win::SWP_NOMOVE | win::SWP_NOSIZE);
  ASSERT_TRUE(orderBecomes({editor, xid(ours)}));
  const ::Window w = xid(ours);
  XWMHints* hints = XGetWMHints(dpy(), w);
  ASSERT_NE(hints, nullptr);
  EXPECT_TRUE(hints->input);
  XFree(hints);
  int count = 0, ordering = 0;
  XRectangle* rects = XShapeGetRectangles(dpy(), w, ShapeInput, &count, &ordering);
  EXPECT_EQ(count, 1);  // the whole window again
  if (rects) XFree(rects);
  EXPECT_EQ(shell::windowAt({100, 100}), ours);
  EXPECT_EQ(win::nativeHandle(shell::windowBelow(ours)), editor);

  // One place down: below the editor, still above nothing else of the normal windows.
  win::setWindowPos(ours, win::HWND_NOTOPMOST, 0, 0, 0, 0,
                    win::SWP_NOMOVE | win::SWP_NOSIZE | win::SWP_NOACTIVATE);
  // windowBelow is evaluated before the move, while the editor is still directly under our window,
  // so the editor becomes the sibling.
  ASSERT_TRUE(shell::restack(ours, shell::Place::BelowSibling, shell::windowBelow(ours)));
  ASSERT_TRUE(orderBecomes({xid(ours), editor}));
  EXPECT_EQ(win::nativeHandle(shell::windowAt({100, 100})), editor);

  // And back into the desktop layer, below the editor.
  ASSERT_TRUE(shell::setLayer(ours, shell::Layer::Desktop));
  ASSERT_TRUE(orderBecomes({xid(ours), editor}));
  EXPECT_EQ(win::nativeHandle(shell::windowAt({100, 100})), editor);
  // The editor ends at (240, 190), so this point is outside it. windowAt names our window here
  // although clicks pass through it in the desktop layer.
  EXPECT_TRUE(waitUntil([&] { return shell::windowAt({300, 250}) == ours; }));
}

TEST_P(X11Desktop, SeeThroughOnlyWithAnAlphaVisualUnderACompositingManager) {
  const ::Window argb = other_->makeWindow("DESKTOP", 0, 0, 400, 300, 0x20C020, true);
  const win::Hwnd icon = shell::iconWindow();
  ASSERT_EQ(win::nativeHandle(icon), argb);
  // The same alpha window is expected to be see-through on one desktop of the three: without a
  // compositing manager nothing blends its alpha, and it hides what is below.
  EXPECT_EQ(shell::isSeeThrough(icon), GetParam() == Desk::Composited);
}

TEST_P(X11Desktop, MaximisedFullScreenPanelsAndTheActiveWindow) {
  const ::Window editor = other_->makeWindow("NORMAL", 40, 40, 200, 150, 0xC0C0C0);
  const ::Window panel = other_->makeWindow("DOCK", 0, 270, 400, 30, 0x404040);
  const win::Hwnd editorHwnd = win::fromNativeHandle(editor);
  EXPECT_FALSE(shell::isMaximized(editorHwnd));
  other_->setState(editor, "MAXIMIZED", true);
  EXPECT_TRUE(shell::isMaximized(editorHwnd));
  other_->setState(editor, "MAXIMIZED", false);
  other_->setState(editor, "FULLSCREEN", true);
  EXPECT_TRUE(shell::isMaximized(editorHwnd));
  other_->setState(editor, "FULLSCREEN", false);
  EXPECT_FALSE(shell::isMaximized(editorHwnd));
  EXPECT_TRUE(shell::isDesktopOwnWindow(win::fromNativeHandle(panel)));
  EXPECT_FALSE(shell::isDesktopOwnWindow(editorHwnd));

  // The window in front: the manager's active window, else the input focus.
  if (!managed()) XSetInputFocus(dpy(), editor, RevertToParent, CurrentTime);
  // With a manager it is this click that makes the editor active; without one the focus was set
  // directly above, as nobody would act on the click.
  ASSERT_EQ(runProgramFile("/usr/bin/xdotool", {"mousemove", "100", "100", "click", "1"}).exitCode, 0);
  XSync(dpy(), False);
  EXPECT_TRUE(waitUntil([&] { return shell::foregroundWindow() == editorHwnd; }));
  EXPECT_EQ(shell::windowAt({100, 100}), editorHwnd);
  EXPECT_EQ(shell::windowAt({10, 280}), win::fromNativeHandle(panel));
}

// Our window is never shown in this test; it serves only to receive the watch's messages. How many
// come is left open, since one mapping or closing may bring several.
TEST_P(X11Desktop, TheWatchHearsOfOtherProgramsRestackingAndMapping) {
  const win::Hwnd ours = makeOurWindow();
  shell::watchStacking(ours, kStackingChanged);
  const ::Window icon = other_->makeWindow("DESKTOP", 0, 0, 400, 300, 0x3050A0);
  gStackingMessages = 0;
  const ::Window editor = other_->makeWindow("NORMAL", 40, 40, 200, 150, 0xC0C0C0);
  EXPECT_TRUE(pumpUntil([] { return gStackingMessages > 0; }));
  (void)icon;
  gStackingMessages = 0;
  other_->destroy(editor);
  EXPECT_TRUE(pumpUntil([] { return gStackingMessages > 0; }));
}

TEST_P(X11Desktop, AScreenSaverOrBlankingIsSeen) {
  EXPECT_FALSE(shell::screenSaverActive());
  // Starts the X server's built-in saver; ScreenSaverReset further down ends it again.
  XForceScreenSaver(dpy(), ScreenSaverActive);
  XSync(dpy(), False);
  EXPECT_TRUE(waitUntil([] { return shell::screenSaverActive(); }));
  XForceScreenSaver(dpy(), ScreenSaverReset);
  XSync(dpy(), False);
  EXPECT_TRUE(waitUntil([] { return !shell::screenSaverActive(); }));

  // xscreensaver's word for a lock.
  long status[3] = {static_cast<long>(XInternAtom(dpy(), "LOCK", False)), 0, 0};
  // Items of format 32 are passed to Xlib as longs, also where a long has 64 bits, hence the long
  // array. The property sits on the root window, where any client can read it.
  XChangeProperty(dpy(), DefaultRootWindow(dpy()), XInternAtom(dpy(), "_SCREENSAVER_STATUS", False),
                  XA_INTEGER, 32, PropModeReplace, reinterpret_cast<unsigned char*>(status), 3);
  XSync(dpy(), False);
  // No waiting is needed: XSync returns once the server has handled the change, so the next read
  // finds the new value.
  EXPECT_TRUE(shell::screenSaverActive());
  // The property stays in place with a zero first item, so the shell has to look at the value and
  // not just at whether the property exists.
  status[0] = 0;
  XChangeProperty(dpy(), DefaultRootWindow(dpy()), XInternAtom(dpy(), "_SCREENSAVER_STATUS", False),
                  XA_INTEGER, 32, PropModeReplace, reinterpret_cast<unsigned char*>(status), 3);
  XSync(dpy(), False);
  EXPECT_FALSE(shell::screenSaverActive());
}

INSTANTIATE_TEST_SUITE_P(Desktops, X11Desktop,
                         ::testing::Values(Desk::NoManager, Desk::Openbox, Desk::Composited), deskName);

}  // namespace
