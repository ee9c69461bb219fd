/*
 * Checks the Win32-like window layer on a headless backend: classes, creation and destruction, the
 * message queue, timers, stacking order, painting, input and windows of other programs. Windows
 * the tests create run recordingProc, which logs the call in gCalls, lets gHook answer it and
 * otherwise hands it to defWindowProc. A test sets up its windows, often clears gCalls, acts, and
 * then compares the log, the queue or the backend's own view of the window. The fixture starts a
 * virtual clock, so time moves when a test advances it or getMessage sleeps until a timer; the
 * test with real threads switches that clock off.
 */
#include "platform/win/win.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <functional>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/os/os.h"
#include "platform/win/headless_win.h"

using namespace platform::win;
namespace os = platform::os;
namespace headless = platform::win::headless;

namespace {

// One entry into the window procedure. A pointer passed in lParam, such as the one of WM_CREATE,
// is kept as a plain number and is meant to be read during the call, not from this record.
struct Call {
  Hwnd hwnd;
  uint32_t message;
  uintptr_t wParam;
  intptr_t lParam;
};

// Shared by the windows of both fixture classes and filled in the order the calls begin, so a
// nested send stands after the call that made it.
std::vector<Call> gCalls;
// Per test: returns true with *result set when it handled the message itself.
std::function<bool(Hwnd, uint32_t, uintptr_t, intptr_t, intptr_t*)> gHook;

// The call is logged before anything handles it, which keeps reentrant calls in order of entry. A
// hook that returns true without setting the result answers 0; one that returns false has its
// result ignored and the default procedure runs.
intptr_t recordingProc(Hwnd h, uint32_t m, uintptr_t w, intptr_t l) {
  gCalls.push_back({h, m, w, l});
  intptr_t result = 0;
  if (gHook && gHook(h, m, w, l, &result)) return result;
  return defWindowProc(h, m, w, l);
}

// The calls of one message, in order.
std::vector<Call> callsOf(uint32_t message) {
  // The result is a copy, so it stays usable after gCalls is cleared for the next step.
  std::vector<Call> out;
  for (const Call& c : gCalls)
    if (c.message == message) out.push_back(c);
  return out;
}

class WinTest : public ::testing::Test {
 protected:
  // The tests rely on these starting values: the clock at 1000 ms and a screen of 800 x 600, which
  // is the size a maximized window must get.
  void SetUp() override {
    os::enableVirtualClock(1000);
    useHeadlessBackend(800, 600);
    gCalls.clear();
    gHook = nullptr;
    WndClass wc;
    wc.className = "DEFAULT";
    wc.proc = recordingProc;
    wc.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
    wc.background = kBlackBackground;
    ASSERT_NE(registerClass(wc), 0);
    // The same struct is used again, so "plain" keeps the procedure and the background and loses
    // only the style bits. The input test needs it as a class without CS_DBLCLKS.
    wc.className = "plain";
    wc.style = 0;
    ASSERT_NE(registerClass(wc), 0);
  }
  // The hook goes first: it may hold references to locals of the test body, which no longer exist
  // here, and a window procedure called during the reset must not reach them.
  void TearDown() override {
    gHook = nullptr;
    useHeadlessBackend(800, 600);
    os::disableVirtualClock();
  }
  // A popup at (x, y) of w x h, hidden unless asked.
  Hwnd popup(int x = 0, int y = 0, int w = 100, int h = 80, uint32_t extra = 0, const char* cls = "DEFAULT",
             const char* title = "vyrel2") {
    return createWindow(cls, title, WS_POPUP | extra, x, y, w, h);
  }
  // Peeks and removes every queued message (dispatching nothing).
  std::vector<Msg> drain(Hwnd filter = 0, uint32_t lo = 0, uint32_t hi = 0) {
    // The limit of 100 ends the loop even when a message keeps coming back, as a paint does while
    // its window stays invalid.
    std::vector<Msg> out;
    Msg m;
    while (out.size() < 100 && peekMessage(&m, filter, lo, hi, PM_REMOVE)) out.push_back(m);
    return out;
  }
};

TEST_F(WinTest, ClassesAndRegisteredMessages) {
  WndClass wc;
  wc.className = "default";  // taken, names have no case
  wc.proc = recordingProc;
  EXPECT_EQ(registerClass(wc), 0);
  wc.className = "other";
  // A free name is not enough: a class without a procedure is refused too.
  wc.proc = nullptr;
  EXPECT_EQ(registerClass(wc), 0);
  EXPECT_EQ(createWindow("missing", "", WS_POPUP, 0, 0, 1, 1), 0u);

  Hwnd h = popup();
  ASSERT_NE(h, 0u);
  EXPECT_FALSE(unregisterClass("DEFAULT"));  // a window of it exists
  destroyWindow(h);
  EXPECT_TRUE(unregisterClass("DEFAULT"));

  uint32_t a = registerWindowMessage("TaskbarCreated");
  // Registered messages get numbers from kFirstRegisteredMessage up. The same name in another case
  // gives the same number, a different name a new one.
  EXPECT_GE(a, kFirstRegisteredMessage);
  EXPECT_EQ(registerWindowMessage("taskbarcreated"), a);
  EXPECT_NE(registerWindowMessage("Other"), a);
}

TEST_F(WinTest, CreationSendsCreateThenSizeAndMoveWithClientGeometry) {
  int param = 42;
  void* seen = nullptr;
  gHook = [&](Hwnd, uint32_t m, uintptr_t, intptr_t l, intptr_t*) {
    // The create struct is read inside the call, while the pointer is valid, to see that the
    // caller's last argument arrives unchanged.
    if (m == WM_CREATE) seen = reinterpret_cast<CreateStruct*>(l)->createParams;
    return false;
  };
  // A captioned window: the client area is the rectangle less the frame and the caption.
  Hwnd h = createWindow("DEFAULT", "vyrel2", WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, 10, 20, 206, 122, 0, 0,
                        &param);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(seen, &param);
  std::vector<uint32_t> order;
  for (const Call& c : gCalls) order.push_back(c.message);
  EXPECT_EQ(order, (std::vector<uint32_t>{WM_NCCREATE, WM_CREATE, WM_SIZE, WM_MOVE}));
  // The frame lies on all four sides, the caption only at the top. With a frame of 3 and a caption
  // of 19, for example, the client area would be 200 x 97 and start at (13, 42).
  const int frame = getSystemMetrics(SM_CXDLGFRAME), caption = getSystemMetrics(SM_CYCAPTION);
  EXPECT_EQ(gCalls[2].lParam, MAKELPARAM(206 - 2 * frame, 122 - 2 * frame - caption));
  EXPECT_EQ(gCalls[3].lParam, MAKELPARAM(10 + frame, 20 + frame + caption));
  Rect client, window;
  ASSERT_TRUE(getClientRect(h, &client));
  ASSERT_TRUE(getWindowRect(h, &window));
  EXPECT_EQ(client, (Rect{0, 0, 206 - 2 * frame, 122 - 2 * frame - caption}));
  // Right and bottom are position plus size: 10 + 206 = 216 and 20 + 122 = 142.
  EXPECT_EQ(window, (Rect{10, 20, 216, 142}));
  EXPECT_FALSE(isWindowVisible(h));
  // The backend's window covers just the client area, in screen coordinates, so the frame and the
  // caption are left out of it.
  EXPECT_EQ(headless::nativeState(h).client,
            (Rect{10 + frame, 20 + frame + caption, 216 - frame, 142 - frame}));
}

// An answer of -1 to WM_CREATE cancels the creation: the half-made window still gets its two
// destroy messages, once each, and the caller gets 0.
TEST_F(WinTest, FailedCreateDestroysTheWindow) {
  Hwnd created = 0;
  gHook = [&](Hwnd h, uint32_t m, uintptr_t, intptr_t, intptr_t* r) {
    if (m != WM_CREATE) return false;
    // The hook is the one place to learn this handle, because createWindow does not return it on
    // failure.
    created = h;
    *r = -1;
    return true;
  };
  EXPECT_EQ(popup(), 0u);
  EXPECT_FALSE(isWindow(created));
  EXPECT_EQ(callsOf(WM_DESTROY).size(), 1u);
  EXPECT_EQ(callsOf(WM_NCDESTROY).size(), 1u);
  EXPECT_EQ(createWindow("DEFAULT", "", WS_CHILD, 0, 0, 1, 1, 0), 0u);  // a child needs a parent
}

TEST_F(WinTest, DestroyGoesToOwnedWindowsFirstThenParentsBeforeChildren) {
  Hwnd parent = popup();
  Hwnd owned = createWindow("DEFAULT", "dialog", WS_POPUP, 0, 0, 10, 10, parent);
  Hwnd c1 = createWindow("DEFAULT", "", WS_CHILD, 0, 0, 10, 10, parent);
  Hwnd c2 = createWindow("DEFAULT", "", WS_CHILD, 0, 0, 10, 10, parent);  // above c1
  Hwnd g = createWindow("DEFAULT", "", WS_CHILD, 0, 0, 5, 5, c1);
  EXPECT_EQ(getParent(owned), parent);  // a popup's "parent" is its owner
  EXPECT_EQ(getWindow(parent, GW_CHILD), c2);
  EXPECT_EQ(getParent(owned), getWindow(owned, GW_OWNER));
  gCalls.clear();
  ASSERT_TRUE(destroyWindow(parent));
  std::vector<std::pair<uint32_t, Hwnd>> got;
  for (const Call& c : gCalls)
    if (c.message == WM_DESTROY || c.message == WM_NCDESTROY) got.emplace_back(c.message, c.hwnd);
  // The owned popup is finished completely before its owner starts. Then WM_DESTROY runs down the
  // tree from the parent, with the upper sibling c2 before c1 and g after its parent c1.
  // WM_NCDESTROY runs the other way round for parents: g before c1, and the top window last.
  std::vector<std::pair<uint32_t, Hwnd>> want = {
      {WM_DESTROY, owned}, {WM_NCDESTROY, owned}, {WM_DESTROY, parent}, {WM_DESTROY, c2},
      {WM_DESTROY, c1},    {WM_DESTROY, g},       {WM_NCDESTROY, c2},   {WM_NCDESTROY, g},
      {WM_NCDESTROY, c1},  {WM_NCDESTROY, parent}};
  EXPECT_EQ(got, want);
  for (Hwnd h : {parent, owned, c1, c2, g}) EXPECT_FALSE(isWindow(h));
  // Destroying a window that is already gone returns false.
  EXPECT_FALSE(destroyWindow(parent));
}

TEST_F(WinTest, CloseDestroysAndTheDestroyHandlerEndsTheLoop) {
  gHook = [](Hwnd, uint32_t m, uintptr_t, intptr_t, intptr_t*) {
    if (m == WM_DESTROY) postQuitMessage(5);
    return false;
  };
  Hwnd h = popup();
  ASSERT_TRUE(postMessage(h, WM_SYSCOMMAND, SC_CLOSE));
  Msg m;
  int rc;
  int dispatched = 0;
  // Only the posted WM_SYSCOMMAND passes through this loop. WM_CLOSE and WM_DESTROY are sent
  // directly while it is dispatched, hence one dispatch; the quit posted by the hook then makes
  // getMessage return 0 with the exit code 5 in wParam.
  while ((rc = getMessage(&m)) > 0) {
    dispatchMessage(&m);
    ++dispatched;
  }
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(m.message, WM_QUIT);
  EXPECT_EQ(m.wParam, 5u);
  EXPECT_EQ(dispatched, 1);
  EXPECT_FALSE(isWindow(h));
  EXPECT_EQ(callsOf(WM_CLOSE).size(), 1u);
}

// SIGTERM and its kind close every window of ours that has none of ours above it, the oldest
// first, once there is one: a signal before the first window waits for it.
TEST_F(WinTest, SessionEndSignalClosesOurTopLevelWindows) {
  // The handlers must be in place before the signal is raised, as the default action of SIGTERM
  // ends the process.
  ASSERT_TRUE(os::installCloseSignals());
  ASSERT_EQ(raise(SIGTERM), 0);
  Msg m;
  EXPECT_FALSE(peekMessage(&m, 0, 0, 0, PM_REMOVE)) << "no window yet: nothing to close";
  const Hwnd first = popup();
  const Hwnd second = popup();
  const Hwnd owned = createWindow("DEFAULT", "owned", WS_POPUP, 0, 0, 10, 10, first);
  createWindow("DEFAULT", "", WS_CHILD, 0, 0, 1, 1, first);
  // drain() takes the close messages without dispatching them, so the windows stay alive and the
  // second drain can show that no close is repeated.
  std::vector<Msg> got = drain();
  std::vector<std::pair<Hwnd, uint32_t>> closes;
  for (const Msg& msg : got) closes.emplace_back(msg.hwnd, msg.message);
  // The owned popup is a top-level window and gets a close of its own, last because it is the
  // newest. The child gets none, since it goes with its parent.
  const std::vector<std::pair<Hwnd, uint32_t>> want = {
      {first, WM_CLOSE}, {second, WM_CLOSE}, {owned, WM_CLOSE}};
  EXPECT_EQ(closes, want);
  EXPECT_TRUE(drain().empty()) << "one signal, one close each";
  os::uninstallCloseSignals();
}

TEST_F(WinTest, DefaultProcedure) {
  struct Case {
    const char* name;
    const char* cls;
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
    intptr_t result;
    bool destroys;
  };
  // Bit 29 of lParam says that Alt was down during the key press. The F4 cases differ in this bit
  // alone, and only the one with it closes the window.
  const intptr_t altBit = 1 << 29;
  // The low four bits of a WM_SYSCOMMAND wParam are reserved for the system, so SC_CLOSE | 2 must
  // still be taken as SC_CLOSE.
  const Case cases[] = {
      {"close", "DEFAULT", WM_CLOSE, 0, 0, 0, true},
      {"system close", "DEFAULT", WM_SYSCOMMAND, SC_CLOSE | 2, 0, 0, true},
      {"alt+f4", "DEFAULT", WM_SYSKEYDOWN, VK_F4, altBit, 0, true},
      {"f4 alone", "DEFAULT", WM_SYSKEYDOWN, VK_F4, 0, 0, false},
      {"screen saver", "DEFAULT", WM_SYSCOMMAND, SC_SCREENSAVE, 0, 0, false},
      {"erase with a background", "DEFAULT", WM_ERASEBKGND, 0, 0, 1, false},
      {"erase without", "bare", WM_ERASEBKGND, 0, 0, 0, false},
      {"power", "DEFAULT", WM_POWERBROADCAST, PBT_APMQUERYSUSPEND, 0, 1, false},
      {"other", "DEFAULT", WM_USER, 0, 0, 0, false},
  };
  // No background is set here, so the default procedure has nothing to erase with and answers 0
  // instead of 1.
  WndClass bare;
  bare.className = "bare";
  bare.proc = recordingProc;
  ASSERT_NE(registerClass(bare), 0);
  for (const Case& c : cases) {
    // Each case gets a fresh window, because some of them destroy it. For those the destroyWindow
    // at the end just returns false.
    Hwnd h = popup(0, 0, 10, 10, 0, c.cls);
    EXPECT_EQ(sendMessage(h, c.message, c.wParam, c.lParam), c.result) << c.name;
    EXPECT_EQ(isWindow(h), !c.destroys) << c.name;
    destroyWindow(h);
  }
}

TEST_F(WinTest, PeekFiltersByWindowRangeAndThreadMessages) {
  Hwnd a = popup();
  Hwnd child = createWindow("DEFAULT", "", WS_CHILD, 0, 0, 1, 1, a);
  Hwnd b = popup();
  struct Case {
    const char* name;
    Hwnd filter;
    uint32_t lo, hi;
    std::vector<uint32_t> want;
  };
  // A range of 0 to 0 means no limit. A window filter also lets through messages of its children,
  // 0 accepts everything, and -1 picks the messages posted to no window.
  const std::vector<Case> cases = {
      {"all", 0, 0, 0, {WM_USER + 1, WM_USER + 2, WM_USER + 3, WM_USER + 4}},
      {"window and its children", a, 0, 0, {WM_USER + 1, WM_USER + 4}},
      {"other window", b, 0, 0, {WM_USER + 3}},
      {"thread messages", static_cast<Hwnd>(-1), 0, 0, {WM_USER + 2}},
      {"range", 0, WM_USER + 2, WM_USER + 3, {WM_USER + 2, WM_USER + 3}},
  };
  for (const Case& c : cases) {
    // The filter of the previous case leaves the messages it did not match in the queue, and they
    // would turn up in this one.
    drain();
    postMessage(a, WM_USER + 1, 11, 12);
    postMessage(0, WM_USER + 2);
    postMessage(b, WM_USER + 3);
    postMessage(child, WM_USER + 4);
    std::vector<uint32_t> got;
    for (const Msg& m : drain(c.filter, c.lo, c.hi)) got.push_back(m.message);
    EXPECT_EQ(got, c.want) << c.name;
  }
  drain();
  postMessage(a, WM_USER + 1, 11, 12);
  Msg m;
  ASSERT_TRUE(peekMessage(&m, 0, 0, 0, PM_NOREMOVE));
  ASSERT_TRUE(peekMessage(&m, 0, 0, 0, PM_NOREMOVE));  // still there
  ASSERT_EQ(getMessage(&m), 1);
  EXPECT_EQ(std::tie(m.hwnd, m.message, m.wParam, m.lParam),
            std::make_tuple(a, uint32_t(WM_USER + 1), 11u, 12));
  // The message carries the time of its posting, which equals the present time because the virtual
  // clock has not moved since.
  EXPECT_EQ(m.time, os::timeGetTime());
  gCalls.clear();
  dispatchMessage(&m);
  ASSERT_EQ(gCalls.size(), 1u);
  EXPECT_EQ(gCalls[0].wParam, 11u);
  EXPECT_FALSE(peekMessage(&m));
  // Posting to a handle that names no window is refused.
  EXPECT_FALSE(postMessage(static_cast<Hwnd>(0x12345), WM_USER));
}

TEST_F(WinTest, QuitComesOnlyAfterPostedMessagesAndAnEmptyLoopStalls) {
  Hwnd h = popup();
  postMessage(h, WM_USER + 1);
  // The quit is held back until the queue is empty, so the message posted after it still comes out
  // before it. That gives return values of 1, 1 and 0.
  postQuitMessage(3);
  postMessage(h, WM_USER + 2);
  std::vector<std::pair<int, uint32_t>> got;
  Msg m;
  for (int i = 0; i < 3; ++i) {
    int rc = getMessage(&m);
    got.emplace_back(rc, m.message);
  }
  EXPECT_EQ(got, (std::vector<std::pair<int, uint32_t>>{{1, WM_USER + 1}, {1, WM_USER + 2}, {0, WM_QUIT}}));
  EXPECT_EQ(m.wParam, 3u);
  // Nothing can arrive any more: the virtual clock makes this an error, not a hang.
  const uint32_t stalls = stallCount();
  // The quit was used up by the third call above, so this one finds nothing to return. It and
  // waitMessage() each add one to the stall count.
  EXPECT_EQ(getMessage(&m), -1);
  EXPECT_FALSE(waitMessage());
  EXPECT_EQ(stallCount(), stalls + 2);
}

TEST_F(WinTest, SendMessageIsDirectAndReentrant) {
  Hwnd a = popup();
  Hwnd b = popup();
  gHook = [&](Hwnd h, uint32_t m, uintptr_t w, intptr_t, intptr_t* r) {
    if (m == WM_USER && h == a)
      *r = 100 + sendMessage(a, WM_USER + 1, w);
    else if (m == WM_USER + 1)
      *r = 10 + sendMessage(b, WM_USER + 2, w);
    else if (m == WM_USER + 2)
      *r = static_cast<intptr_t>(w);
    else if (m == WM_USER + 3)
      *r = destroyWindow(h) ? 7 : 0;  // gone while its procedure runs
    else
      return false;
    return true;
  };
  gCalls.clear();
  // The inner call returns the 1 it was given, the middle one adds 10 and the outer one 100, which
  // makes 111. The log shows the three calls in the order they were entered.
  EXPECT_EQ(sendMessage(a, WM_USER, 1), 111);
  std::vector<std::pair<Hwnd, uint32_t>> got;
  for (const Call& c : gCalls) got.emplace_back(c.hwnd, c.message);
  EXPECT_EQ(got, (std::vector<std::pair<Hwnd, uint32_t>>{{a, WM_USER}, {a, WM_USER + 1}, {b, WM_USER + 2}}));
  Msg m;
  EXPECT_FALSE(peekMessage(&m));  // nothing went through the queue
  // The procedure destroys its own window and its answer must still reach the sender.
  EXPECT_EQ(sendMessage(b, WM_USER + 3), 7);
  EXPECT_FALSE(isWindow(b));
  // The hook would answer 5, but no procedure runs for a destroyed window, so the result is 0.
  EXPECT_EQ(sendMessage(b, WM_USER + 2, 5), 0);
}

uint32_t gCallbackCount = 0;
// The callback gets no pointer to the test's data, so it counts in a global, and only calls with
// the message and the id set for it.
void timerCallback(Hwnd, uint32_t message, uintptr_t id, uint32_t) {
  if (message == WM_TIMER && id == 8) ++gCallbackCount;
}

TEST_F(WinTest, TimersFireWhenDueWithOneMessagePendingAtMost) {
  Hwnd h = popup();
  const uint32_t start = os::timeGetTime();
  // The clock starts at 1000, so the timer is due at 1100. It is then left until 2100, where its
  // single message is taken, and that sets the next one for 2200. Taking that at 2200 makes
  // getMessage sleep until 2300.
  ASSERT_EQ(setTimer(h, 7, 100), 7u);
  Msg m;
  os::advanceClock(99);
  EXPECT_FALSE(peekMessage(&m));
  os::advanceClock(1);
  ASSERT_TRUE(peekMessage(&m, 0, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(std::tie(m.hwnd, m.message, m.wParam), std::make_tuple(h, uint32_t(WM_TIMER), uintptr_t(7)));
  // Long overdue: still one message, and the next one a full period after it was taken.
  os::advanceClock(1000);
  // Ten more periods have gone by, yet they add no messages to the one already pending.
  EXPECT_EQ(drain().size(), 1u);
  os::advanceClock(99);
  EXPECT_FALSE(peekMessage(&m));
  // Posted messages go first.
  os::advanceClock(1);
  postMessage(h, WM_USER);
  std::vector<uint32_t> order;
  for (const Msg& x : drain()) order.push_back(x.message);
  EXPECT_EQ(order, (std::vector<uint32_t>{WM_USER, WM_TIMER}));
  // getMessage sleeps on the virtual clock until the timer is due.
  const uint32_t before = os::timeGetTime();
  ASSERT_EQ(getMessage(&m), 1);
  EXPECT_EQ(m.message, uint32_t(WM_TIMER));
  EXPECT_EQ(os::timeGetTime() - before, 100u);
  EXPECT_GT(os::timeGetTime(), start);

  ASSERT_TRUE(killTimer(h, 7));
  // The timer is gone after the first call, so the second returns false.
  EXPECT_FALSE(killTimer(h, 7));
  os::advanceClock(500);
  EXPECT_FALSE(peekMessage(&m));

  // A callback takes the message instead of the window procedure; a forged one is not called.
  gCallbackCount = 0;
  // The callback shows its effect only on dispatch: getMessage hands out the timer message as
  // usual, and gCalls staying empty proves that the window procedure was passed over.
  ASSERT_EQ(setTimer(h, 8, 50, timerCallback), 8u);
  os::advanceClock(50);
  ASSERT_EQ(getMessage(&m), 1);
  gCalls.clear();
  dispatchMessage(&m);
  EXPECT_EQ(gCallbackCount, 1u);
  EXPECT_TRUE(gCalls.empty());
  Msg forged{h, WM_TIMER, 9, m.lParam, 0, {}};
  dispatchMessage(&forged);
  EXPECT_EQ(gCallbackCount, 1u);

  // Thread timers get their own ids; destroying a window ends its timers.
  uintptr_t t1 = setTimer(0, 0, 20), t2 = setTimer(0, 0, 20);
  EXPECT_NE(t1, 0u);
  EXPECT_NE(t1, t2);
  killTimer(0, t1);
  killTimer(0, t2);
  destroyWindow(h);
  os::advanceClock(1000);
  EXPECT_FALSE(peekMessage(&m));
  // A timer cannot be set for a destroyed window; the result is 0.
  EXPECT_EQ(setTimer(h, 1, 10), 0u);
}

TEST_F(WinTest, FindWindowSearchesOursThenOtherPrograms) {
  Hwnd main = popup(0, 0, 10, 10, 0, "DEFAULT", "vyrel2");
  Hwnd other = popup(0, 0, 10, 10, 0, "plain", "vyrel2");
  // The three foreign windows are nested, each the child of the one before. A search from parent 0
  // sees only the outermost, and the inner ones need their direct parent.
  Hwnd progman = headless::addForeignWindow(0, "Progman", "Program Manager", Rect{0, 0, 800, 600});
  Hwnd defView = headless::addForeignWindow(progman, "SHELLDLL_DefView", "", Rect{0, 0, 800, 600});
  Hwnd list = headless::addForeignWindow(defView, "SysListView32", "FolderView", Rect{0, 0, 800, 600});
  ASSERT_NE(list, 0u);
  struct Case {
    Hwnd parent;
    const char* cls;
    const char* title;
    Hwnd want;
  };
  // An empty class or title matches anything. Class names are compared without case, titles with
  // it, so "default" finds the window and "VYREL2" does not.
  const Case cases[] = {
      {0, "DEFAULT", "vyrel2", main},
      {0, "default", "vyrel2", main},
      {0, "DEFAULT", "VYREL2", 0},
      {0, "plain", "", other},
      {0, "", "vyrel2", other},  // the newer one is on top
      {0, "Progman", "Program Manager", progman},
      {progman, "SHELLDLL_DefView", "", defView},
      {defView, "SysListView32", "", list},
      {0, "SHELLDLL_DefView", "", 0},  // not top-level
      {0, "Nothing", "", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(findWindowEx(c.parent, 0, c.cls, c.title), c.want) << c.cls << " / " << c.title;
  EXPECT_EQ(findWindow("Progman", "Program Manager"), progman);
  // The search goes on below the given window: both have this title, and main lies under other.
  EXPECT_EQ(findWindowEx(0, other, "", "vyrel2"), main);
  EXPECT_EQ(getClassName(list), "SysListView32");
  EXPECT_EQ(getParent(list), defView);
  EXPECT_EQ(getParent(progman), 0u);
  EXPECT_TRUE(isWindow(list));
  // Removing a foreign window takes its descendants with it, so the innermost handle is dead as
  // well.
  headless::removeForeignWindow(progman);
  EXPECT_FALSE(isWindow(list));
  EXPECT_EQ(findWindow("Progman", ""), 0u);
}

// Walks from the top window down. The limit of 10 keeps a sibling chain that loops from hanging
// the test.
std::vector<Hwnd> topLevelOrder() {
  std::vector<Hwnd> out;
  for (Hwnd h = getWindow(getDesktopWindow(), GW_CHILD); h && out.size() < 10; h = getWindow(h, GW_HWNDNEXT))
    out.push_back(h);
  return out;
}

TEST_F(WinTest, ZOrderAndTopmost) {
  // Position, size and activation stay as they are, so that only the stacking order can change.
  const uint32_t keep = SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE;
  Hwnd a = popup(), b = popup(), c = popup();
  using V = std::vector<Hwnd>;
  EXPECT_EQ(topLevelOrder(), (V{c, b, a}));  // new windows go on top
  struct Step {
    Hwnd hwnd, after;
    V want;
  };
  // The steps build on each other. Once the third has made a topmost, HWND_TOP brings b only to
  // second place, giving a, b, c. Topmost windows stay above the others whatever the order of the
  // calls.
  const Step steps[] = {
      {a, HWND_TOP, {a, c, b}},
      {a, HWND_BOTTOM, {c, b, a}},
      {a, HWND_TOPMOST, {a, c, b}},
      {b, HWND_TOP, {a, b, c}},  // stays below the topmost one
      {c, a, {a, c, b}},         // behind a topmost window: topmost too
      {b, HWND_TOPMOST, {b, a, c}},
      {c, HWND_NOTOPMOST, {b, a, c}},  // top of the others, below the topmost
      {b, HWND_BOTTOM, {a, c, b}},     // the bottom ends topmost
      {a, HWND_NOTOPMOST, {a, c, b}},
  };
  for (const Step& s : steps) {
    ASSERT_TRUE(setWindowPos(s.hwnd, s.after, 0, 0, 0, 0, keep));
    EXPECT_EQ(topLevelOrder(), s.want) << "moving " << s.hwnd;
  }
  EXPECT_FALSE(headless::nativeState(a).topmost);
  setWindowPos(a, HWND_TOPMOST, 0, 0, 0, 0, keep);
  EXPECT_TRUE(headless::nativeState(a).topmost);
  EXPECT_TRUE(getWindowLongPtr(a, GWL_EXSTYLE) & WS_EX_TOPMOST);
  EXPECT_EQ(getWindow(b, GW_HWNDFIRST), a);
  EXPECT_EQ(getWindow(a, GW_HWNDLAST), b);
  EXPECT_EQ(getWindow(c, GW_HWNDPREV), a);
  // At this point a is the only topmost window, so the new one lands right below it and above c
  // and b.
  Hwnd d = popup();  // a new window goes on top of the non-topmost ones
  EXPECT_EQ(topLevelOrder(), (V{a, d, c, b}));
}

TEST_F(WinTest, ShowMoveAndSizeReportChanges) {
  Hwnd h = popup(10, 10, 100, 80);
  Hwnd child = createWindow("DEFAULT", "", WS_CHILD | WS_VISIBLE, 5, 6, 20, 10, h);
  EXPECT_FALSE(isWindowVisible(child));  // the parent is hidden
  gCalls.clear();
  // The result tells whether the window was visible before: false for the first call, true for the
  // second. The second changes nothing, hence a single WM_SHOWWINDOW.
  EXPECT_FALSE(showWindow(h, SW_SHOW));
  EXPECT_TRUE(showWindow(h, SW_SHOW));
  EXPECT_TRUE(isWindowVisible(child));
  EXPECT_TRUE(headless::nativeState(h).visible);
  EXPECT_EQ(callsOf(WM_SHOWWINDOW).size(), 1u);
  Point p{1, 2};
  ASSERT_TRUE(clientToScreen(child, &p));
  // The offsets of both windows add up: 1 + 5 + 10 = 16 across and 2 + 6 + 10 = 18 down.
  EXPECT_EQ(p.x, 16);
  EXPECT_EQ(p.y, 18);

  struct Case {
    const char* name;
    int x, y, w, h;
    uint32_t flags;
    bool moved, sized;
    Rect want;
  };
  // Each case starts from the rectangle the previous one left. The move keeps 100 x 80 and so ends
  // at (130, 120); the resize to 50 x 60 keeps the corner and ends at (80, 100).
  const Case cases[] = {
      {"move", 30, 40, 0, 0, SWP_NOSIZE, true, false, {30, 40, 130, 120}},
      {"size", 0, 0, 50, 60, SWP_NOMOVE, false, true, {30, 40, 80, 100}},
      {"same", 30, 40, 50, 60, 0, false, false, {30, 40, 80, 100}},
      {"neither", 1, 1, 1, 1, SWP_NOMOVE | SWP_NOSIZE, false, false, {30, 40, 80, 100}},
      {"both", 0, 0, 800, 600, 0, true, true, {0, 0, 800, 600}},
  };
  for (const Case& c : cases) {
    gCalls.clear();
    // SWP_NOZORDER makes the insert-after handle irrelevant, so the 0 passed here does not raise
    // the window.
    ASSERT_TRUE(setWindowPos(h, 0, c.x, c.y, c.w, c.h, c.flags | SWP_NOZORDER | SWP_NOACTIVATE));
    Rect r;
    getWindowRect(h, &r);
    EXPECT_EQ(r, c.want) << c.name;
    auto moves = callsOf(WM_MOVE), sizes = callsOf(WM_SIZE);
    EXPECT_EQ(moves.size(), c.moved ? 1u : 0u) << c.name;
    EXPECT_EQ(sizes.size(), c.sized ? 1u : 0u) << c.name;
    if (c.moved) {
      EXPECT_EQ(moves[0].lParam, MAKELPARAM(c.want.left, c.want.top)) << c.name;
    }
    if (c.sized) {
      EXPECT_EQ(sizes[0].lParam, MAKELPARAM(c.want.width(), c.want.height())) << c.name;
    }
  }
  // Negative positions arrive as signed words.
  moveWindow(h, -5, -7, 10, 10);
  auto moves = callsOf(WM_MOVE);
  ASSERT_FALSE(moves.empty());
  EXPECT_EQ(GET_X_LPARAM(moves.back().lParam), -5);
  EXPECT_EQ(GET_Y_LPARAM(moves.back().lParam), -7);
  // A popup without a caption has no frame, so its client area is the whole window: -5 + 10 = 5
  // and -7 + 10 = 3.
  EXPECT_EQ(headless::nativeState(h).client, (Rect{-5, -7, 5, 3}));

  // Maximizing must remember the rectangle it replaces, partly off the screen as it is, for
  // SW_RESTORE to bring back.
  showWindow(h, SW_MAXIMIZE);
  EXPECT_TRUE(isZoomed(h));
  Rect r;
  getWindowRect(h, &r);
  EXPECT_EQ(r, (Rect{0, 0, 800, 600}));
  showWindow(h, SW_RESTORE);
  getWindowRect(h, &r);
  EXPECT_EQ(r, (Rect{-5, -7, 5, 3}));
  EXPECT_TRUE(showWindow(h, SW_HIDE));
  EXPECT_FALSE(isWindowVisible(h));
  EXPECT_FALSE(headless::nativeState(h).visible);
}

TEST_F(WinTest, InvalidWindowsGetOnePaintUntilValidated) {
  bool validate = true;
  gHook = [&](Hwnd, uint32_t m, uintptr_t, intptr_t, intptr_t*) {
    // Returning true swallows the paint before the default procedure can validate the window, so
    // it stays invalid.
    return m == WM_PAINT && !validate;  // the default validates
  };
  Hwnd hidden = popup();
  // A hidden window gets no paint even when invalid; otherwise the first pump would count two.
  invalidateRect(hidden);
  Hwnd h = popup(0, 0, 10, 10, WS_VISIBLE);  // showing makes it invalid
  invalidateRect(h);
  invalidateRect(h);
  // Counts the paints it dispatches and stops after 20 messages, because a window that is never
  // validated would keep the loop going. The count of 20 below is this limit.
  auto pump = [&] {
    int paints = 0;
    Msg m;
    for (int i = 0; i < 20 && peekMessage(&m); ++i) {
      if (m.message == WM_PAINT) ++paints;
      dispatchMessage(&m);
    }
    return paints;
  };
  gCalls.clear();
  EXPECT_EQ(pump(), 1);
  // The invalid marks of showing and of both invalidateRect calls merge into one paint with one
  // erase.
  EXPECT_EQ(callsOf(WM_ERASEBKGND).size(), 1u);
  EXPECT_EQ(pump(), 0);
  // A procedure that does not validate gets the paint again and again.
  validate = false;
  invalidateRect(h, nullptr, false);
  EXPECT_EQ(pump(), 20);
  validateRect(h);
  EXPECT_EQ(pump(), 0);
  // updateWindow paints at once; a posted message goes before a paint.
  validate = true;
  invalidateRect(h);
  gCalls.clear();
  // The paint is found in gCalls without any peek or dispatch: updateWindow calls the procedure
  // directly.
  updateWindow(h);
  EXPECT_EQ(callsOf(WM_PAINT).size(), 1u);
  invalidateRect(h);
  postMessage(h, WM_USER);
  Msg m;
  // A peek without further arguments removes the message, so the next one can reach the paint.
  ASSERT_TRUE(peekMessage(&m));
  EXPECT_EQ(m.message, uint32_t(WM_USER));
  ASSERT_TRUE(peekMessage(&m, 0, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, uint32_t(WM_PAINT));
  EXPECT_EQ(m.hwnd, h);
}

TEST_F(WinTest, ShowCursorKeepsADisplayCounter) {
  // The counter begins at 0 and the cursor shows while it is not negative. After two hides, one
  // show leads only to -1 and the cursor stays hidden until the second.
  const std::pair<bool, int> steps[] = {{false, -1}, {false, -2}, {true, -1},
                                        {true, 0},   {true, 1},   {false, 0}};
  for (auto [show, want] : steps) {
    EXPECT_EQ(showCursor(show), want);
    EXPECT_EQ(headless::cursorVisible(), want >= 0);
  }
  Rect clip{100, 100, 200, 150};
  ASSERT_TRUE(clipCursor(&clip));
  Point p;
  setCursorPos(500, 10);
  getCursorPos(&p);
  // Right and bottom of the clip lie outside it, so x = 500 is held at 199, and y = 10 is raised
  // to the top edge, 100.
  EXPECT_EQ(std::tie(p.x, p.y), std::make_tuple(199, 100));
  Rect got;
  EXPECT_TRUE(getClipCursor(&got));
  EXPECT_EQ(got, clip);
  clipCursor(nullptr);
  setCursorPos(500, 10);
  getCursorPos(&p);
  EXPECT_EQ(std::tie(p.x, p.y), std::make_tuple(500, 10));
  // Without a clip the call returns false.
  EXPECT_FALSE(getClipCursor(&got));
}

TEST_F(WinTest, ShowingActivatesAndOtherProgramsDeactivate) {
  Hwnd h = popup();
  gCalls.clear();
  showWindow(h, SW_SHOW);
  EXPECT_EQ(getForegroundWindow(), h);
  auto apps = callsOf(WM_ACTIVATEAPP);
  ASSERT_EQ(apps.size(), 1u);
  EXPECT_EQ(apps[0].wParam, 1u);
  ASSERT_EQ(callsOf(WM_ACTIVATE).size(), 1u);
  EXPECT_EQ(LOWORD(callsOf(WM_ACTIVATE)[0].wParam), WA_ACTIVE);
  gCalls.clear();
  headless::activateApp(false);
  Msg m;
  peekMessage(&m);  // native events become messages inside the peek
  apps = callsOf(WM_ACTIVATEAPP);
  ASSERT_EQ(apps.size(), 1u);
  EXPECT_EQ(apps[0].wParam, 0u);
  // While another program is active, none of our windows is the foreground window.
  EXPECT_EQ(getForegroundWindow(), 0u);
  Hwnd other = headless::addForeignWindow(0, "Other", "editor", Rect{0, 0, 10, 10});
  setForegroundWindow(h);
  EXPECT_EQ(headless::lastActivated(), nativeHandle(h));
  setForegroundWindow(other);
  EXPECT_EQ(getForegroundWindow(), other);
  // A foreign window may be in the foreground, but only one of ours can be the active window, so
  // this is 0.
  EXPECT_EQ(getActiveWindow(), 0u);
}

TEST_F(WinTest, InjectedInputReachesTheForegroundWindowProcedure) {
  Hwnd h = popup(100, 50, 200, 100, WS_VISIBLE);
  // This window stays hidden and does not take the foreground from h. Input with no target
  // therefore goes to h, and this one has to be named to get any.
  Hwnd plain = popup(0, 0, 800, 600, 0, "plain");
  ASSERT_EQ(getForegroundWindow(), h);
  // Clears the log first, so each block checks only the input injected since the last run.
  // translateMessage queues the characters of key presses, and the same loop dispatches them.
  auto run = [&] {
    gCalls.clear();
    Msg m;
    while (peekMessage(&m)) {
      translateMessage(&m);
      dispatchMessage(&m);
    }
  };
  headless::keyDown(VK_ESCAPE);
  headless::keyDown(VK_ESCAPE);  // auto-repeat
  headless::keyUp(VK_ESCAPE);
  run();
  auto downs = callsOf(WM_KEYDOWN);
  ASSERT_EQ(downs.size(), 2u);
  EXPECT_EQ(downs[0].hwnd, h);
  EXPECT_EQ(downs[0].wParam, uintptr_t(VK_ESCAPE));
  EXPECT_EQ(downs[0].lParam & 0xFFFF, 1);     // repeat count
  EXPECT_EQ((downs[0].lParam >> 30) & 1, 0);  // was up
  // Bit 30 holds the state of the key before the message, which tells an auto-repeat from a first
  // press.
  EXPECT_EQ((downs[1].lParam >> 30) & 1, 1);  // was down
  ASSERT_EQ(callsOf(WM_KEYUP).size(), 1u);
  // A release has both top bits set, for a key that was down and is now going up, so the shift by
  // 30 leaves 3.
  EXPECT_EQ(static_cast<uint32_t>(callsOf(WM_KEYUP)[0].lParam) >> 30, 3u);
  EXPECT_EQ(callsOf(WM_CHAR).size(), 2u);

  headless::keyDown(VK_MENU);
  headless::keyDown('X');
  headless::keyUp('X');
  headless::keyUp(VK_MENU);
  run();
  auto sys = callsOf(WM_SYSKEYDOWN);
  // Alt itself arrives as the first system key and X as the second, with the Alt bit set.
  ASSERT_EQ(sys.size(), 2u);
  EXPECT_EQ(sys[1].wParam, uintptr_t('X'));
  EXPECT_TRUE(sys[1].lParam & (1 << 29));

  headless::mouseMove(130, 90);
  headless::buttonDown(0, 130, 90);
  headless::buttonUp(0, 130, 90);
  headless::buttonDown(0, 131, 90);  // a double click: CS_DBLCLKS and close in time and place
  headless::buttonDown(1, 140, 95);
  run();
  auto moves = callsOf(WM_MOUSEMOVE);
  ASSERT_EQ(moves.size(), 1u);
  // Injected positions are on the screen, delivered ones relative to the window at (100, 50): 130
  // - 100 = 30 and 90 - 50 = 40.
  EXPECT_EQ(LOWORD(moves[0].lParam), 30);
  EXPECT_EQ(HIWORD(moves[0].lParam), 40);
  EXPECT_EQ(callsOf(WM_SETCURSOR).size(), 1u);
  EXPECT_EQ(callsOf(WM_LBUTTONDOWN).size(), 1u);
  EXPECT_EQ(callsOf(WM_LBUTTONDBLCLK).size(), 1u);
  ASSERT_EQ(callsOf(WM_RBUTTONDOWN).size(), 1u);
  EXPECT_EQ(callsOf(WM_RBUTTONDOWN)[0].lParam, MAKELPARAM(40, 45));
  EXPECT_EQ(callsOf(WM_RBUTTONDOWN)[0].wParam & MK_LBUTTON, uintptr_t(MK_LBUTTON));  // still held
  // Both buttons are let go so that the next block does not begin with a button held.
  headless::buttonUp(0, 0, 0);
  headless::buttonUp(1, 0, 0);

  // Without CS_DBLCLKS, or too late, a second press stays a press.
  headless::buttonDown(0, 5, 5, plain);
  headless::buttonDown(0, 5, 5, plain);
  headless::buttonDown(0, 130, 90, h);
  run();
  // Two presses come from the window without CS_DBLCLKS. The third goes to h, where it does not
  // pair with a press in another window.
  EXPECT_EQ(callsOf(WM_LBUTTONDOWN).size(), 3u);
  // One millisecond past the limit is enough for the second press to count as a new one.
  os::advanceClock(getDoubleClickTime() + 1);
  headless::buttonDown(0, 130, 90, h);
  run();
  EXPECT_EQ(callsOf(WM_LBUTTONDOWN).size(), 1u);
  EXPECT_TRUE(callsOf(WM_LBUTTONDBLCLK).empty());

  headless::powerEvent(PBT_APMQUERYSUSPEND);
  headless::sysCommand(SC_SCREENSAVE);
  run();
  auto power = callsOf(WM_POWERBROADCAST);
  // The two are h and the hidden "plain" window; visibility does not matter for this broadcast.
  // The system command after it goes to h alone.
  ASSERT_EQ(power.size(), 2u);  // every top-level window
  EXPECT_EQ(power[0].wParam, uintptr_t(PBT_APMQUERYSUSPEND));
  ASSERT_EQ(callsOf(WM_SYSCOMMAND).size(), 1u);
  EXPECT_EQ(callsOf(WM_SYSCOMMAND)[0].hwnd, h);

  ASSERT_TRUE(registerHotKey(h, 0xBF01, 0, VK_SNAPSHOT));
  // The key is already taken, and a different id for the same window does not change that. The
  // message carries the id of the first registration.
  EXPECT_FALSE(registerHotKey(h, 0xBF03, 0, VK_SNAPSHOT));
  headless::hotKey(0, VK_SNAPSHOT);
  run();
  ASSERT_EQ(callsOf(WM_HOTKEY).size(), 1u);
  EXPECT_EQ(callsOf(WM_HOTKEY)[0].wParam, 0xBF01u);

  // A disabled window gets no input.
  EXPECT_FALSE(enableWindow(h, false));
  headless::keyDown('A');
  headless::buttonDown(0, 130, 90);
  run();
  EXPECT_TRUE(callsOf(WM_KEYDOWN).empty());
  EXPECT_TRUE(callsOf(WM_LBUTTONDOWN).empty());
  EXPECT_TRUE(enableWindow(h, true));

  headless::close();
  run();
  EXPECT_FALSE(isWindow(h));
}

TEST_F(WinTest, EmbeddingIntoAnotherProgramsWindow) {
  Hwnd progman = headless::addForeignWindow(0, "Progman", "Program Manager", Rect{0, 0, 800, 600});
  Hwnd defView = headless::addForeignWindow(progman, "SHELLDLL_DefView", "", Rect{0, 0, 800, 600});
  Hwnd list = headless::addForeignWindow(defView, "SysListView32", "", Rect{0, 0, 800, 600});
  Hwnd h = popup(0, 0, 800, 600, WS_VISIBLE);
  EXPECT_EQ(windowFromPoint(Point{5, 5}), h);
  enableWindow(h, false);
  // setParent changes the parent but not the style bits, so the popup bit is exchanged for the
  // child bit beforehand.
  setWindowLongPtr(h, GWL_STYLE, (getWindowLongPtr(h, GWL_STYLE) & ~intptr_t(WS_POPUP)) | WS_CHILD);
  // The previous parent comes back, and for a top-level window that is the desktop.
  EXPECT_EQ(setParent(h, defView), getDesktopWindow());
  EXPECT_EQ(getParent(h), defView);
  EXPECT_EQ(headless::nativeState(h).parent, nativeHandle(defView));
  // Placed after list, h lies behind it among the children of defView, and the point that hit h
  // before now hits list.
  EXPECT_TRUE(setWindowPos(h, list, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE));
  EXPECT_EQ(windowFromPoint(Point{5, 5}), list);
  EXPECT_TRUE(isWindowVisible(h));
  showWindow(list, SW_HIDE);
  EXPECT_FALSE(isWindowVisible(list));
  sendMessage(list, 0x1036, 0x200, 0x200);
  postMessage(list, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 4));
  // Messages sent or posted to a foreign window reach no procedure of ours; the backend keeps them
  // in order until they are taken here.
  auto got = headless::takeForeignMessages(list);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].message, 0x1036u);
  EXPECT_EQ(got[1].lParam, MAKELPARAM(3, 4));
  // Back to top-level.
  EXPECT_EQ(setParent(h, 0), defView);
  EXPECT_EQ(headless::nativeState(h).parent, 0u);
  // The preview: a window of another program given by its native id.
  Hwnd host = headless::addForeignWindow(0, "Host", "", Rect{300, 200, 452, 312});
  Hwnd viaId = fromNativeHandle(nativeHandle(host));
  EXPECT_EQ(viaId, host);
  Rect c;
  ASSERT_TRUE(getClientRect(viaId, &c));
  // The client area of the host is 452 - 300 = 152 by 312 - 200 = 112, and the child fills it. Its
  // origin on the screen is therefore the host's corner.
  Hwnd preview = createWindow("DEFAULT", "vyrel2", WS_CHILD | WS_VISIBLE, 0, 0, c.right, c.bottom, viaId);
  ASSERT_NE(preview, 0u);
  Point p{0, 0};
  clientToScreen(preview, &p);
  EXPECT_EQ(std::tie(p.x, p.y), std::make_tuple(300, 200));
  // A native id that belongs to no known window gives 0.
  EXPECT_EQ(fromNativeHandle(0xDEAD), 0u);
}

TEST_F(WinTest, MessagesFromOtherThreadsWakeAWaitingGetMessage) {
  // On the virtual clock an empty queue is a stall and getMessage returns -1 at once. It has to
  // wait in real time for the other thread to post.
  os::disableVirtualClock();
  Hwnd h = popup();
  std::thread poster([h] { postMessageFromAnyThread(h, WM_USER + 9, 1, 2); });
  Msg m;
  ASSERT_EQ(getMessage(&m), 1);
  poster.join();
  EXPECT_EQ(std::tie(m.hwnd, m.message, m.wParam), std::make_tuple(h, uint32_t(WM_USER + 9), uintptr_t(1)));
  // The window is hidden and so not in the foreground, which is why the key names it as the
  // target.
  std::thread injector([h] { headless::keyDown(VK_SPACE, h); });
  ASSERT_EQ(getMessage(&m), 1);
  injector.join();
  EXPECT_EQ(m.message, uint32_t(WM_KEYDOWN));
}

TEST(WinHelpers, WordPacking) {
  EXPECT_EQ(LOWORD(0x12345678u), 0x5678);
  EXPECT_EQ(HIWORD(0x12345678u), 0x1234);
  // The low half must not spill into the high one: 0xFFFF and 2 pack to 0x2FFFF. Reading the low
  // word as signed turns 0xFFFD back into -3.
  EXPECT_EQ(MAKELPARAM(0xFFFF, 2), 0x2FFFF);
  EXPECT_EQ(GET_X_LPARAM(MAKELPARAM(static_cast<uint16_t>(-3), 4)), -3);
}

}  // namespace
