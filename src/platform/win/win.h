// Windows and messages with the Windows semantics the program is written against.
//
// Window classes carry a window procedure; windows are opaque handles (Hwnd, 0 = none) kept in
// one in-process table that every backend shares; messages are posted to one queue (this
// system has one thread) or sent, which calls the procedure directly. The message numbers,
// styles, show commands, virtual keys and metrics carry the values Windows publishes.
//
// Retrieval order of peekMessage/getMessage: posted messages (input included) in order, then
// the quit flag (so WM_QUIT comes only after every posted message), then WM_PAINT for a visible
// window that is invalid, then WM_TIMER for a due timer. Paint and timer messages are made when
// they are asked for: a window stays invalid until it is validated (beginPaint, validateRect or
// defWindowProc's WM_PAINT), and a timer has at most one message pending.
//
// A top-level window (one without WS_CHILD) given a parent at creation is owned by it, not its
// child, as on Windows. Windows of other programs (the desktop's own windows, the window a
// preview is drawn into) are reached through fromNativeHandle() or findWindow(); they answer
// the queries the backend can make (rectangle, visibility, title, class) and take part in
// parenting, but messages sent to them go to the backend, which may drop them.
//
// The backend is chosen once at start-up, with the rest of the platform layer's, by
// platform::startX11() or platform::startHeadless() (platform/platform.h); the selectors below
// choose the window backend alone (tests of this module; headless_win.h injects input).
// Choosing a backend starts an empty window system.
//
// Blocking: getMessage()/waitMessage() wait for native events until the next timer is due. On
// the virtual clock (platform::os) they never wait: with a timer pending they advance the clock
// to it; with nothing that could ever arrive they fail (getMessage returns -1, waitMessage
// false) and count a stall (stallCount()), so an offscreen run cannot hang.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::win {

using Hwnd = uintptr_t;
using WndProc = intptr_t (*)(Hwnd hwnd, uint32_t message, uintptr_t wParam, intptr_t lParam);
using TimerProc = void (*)(Hwnd hwnd, uint32_t message, uintptr_t id, uint32_t time);

// ---- Messages -------------------------------------------------------------------------------

enum : uint32_t {
  WM_NULL = 0x0000,
  WM_CREATE = 0x0001,
  WM_DESTROY = 0x0002,
  WM_MOVE = 0x0003,
  WM_SIZE = 0x0005,
  WM_ACTIVATE = 0x0006,
  WM_SETFOCUS = 0x0007,
  WM_KILLFOCUS = 0x0008,
  WM_ENABLE = 0x000A,
  WM_SETTEXT = 0x000C,
  WM_PAINT = 0x000F,
  WM_CLOSE = 0x0010,
  WM_QUIT = 0x0012,
  WM_ERASEBKGND = 0x0014,
  WM_SHOWWINDOW = 0x0018,
  WM_SETTINGCHANGE = 0x001A,
  WM_ACTIVATEAPP = 0x001C,
  WM_SETCURSOR = 0x0020,
  WM_NCCREATE = 0x0081,
  WM_NCDESTROY = 0x0082,
  WM_KEYDOWN = 0x0100,
  WM_KEYUP = 0x0101,
  WM_CHAR = 0x0102,
  WM_SYSKEYDOWN = 0x0104,
  WM_SYSKEYUP = 0x0105,
  WM_SYSCHAR = 0x0106,
  WM_INITDIALOG = 0x0110,
  WM_COMMAND = 0x0111,
  WM_SYSCOMMAND = 0x0112,
  WM_TIMER = 0x0113,
  WM_HSCROLL = 0x0114,
  WM_VSCROLL = 0x0115,
  WM_MOUSEMOVE = 0x0200,
  WM_LBUTTONDOWN = 0x0201,
  WM_LBUTTONUP = 0x0202,
  WM_LBUTTONDBLCLK = 0x0203,
  WM_RBUTTONDOWN = 0x0204,
  WM_RBUTTONUP = 0x0205,
  WM_RBUTTONDBLCLK = 0x0206,
  WM_MBUTTONDOWN = 0x0207,
  WM_MBUTTONUP = 0x0208,
  WM_MBUTTONDBLCLK = 0x0209,
  WM_MOUSEWHEEL = 0x020A,
  WM_POWERBROADCAST = 0x0218,
  WM_DROPFILES = 0x0233,
  WM_MOUSEHOVER = 0x02A1,
  WM_MOUSELEAVE = 0x02A3,
  WM_HOTKEY = 0x0312,
  WM_USER = 0x0400,
  WM_APP = 0x8000,
};

// First number handed out by registerWindowMessage().
constexpr uint32_t kFirstRegisteredMessage = 0xC000;

struct Point {
  int32_t x = 0, y = 0;
};
struct Rect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  int32_t width() const { return right - left; }
  int32_t height() const { return bottom - top; }
  bool contains(Point p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
  bool operator==(const Rect&) const = default;
};

struct Msg {
  Hwnd hwnd = 0;
  uint32_t message = 0;
  uintptr_t wParam = 0;
  intptr_t lParam = 0;
  uint32_t time = 0;
  Point pt;  // cursor position when the message was queued
};

// What WM_NCCREATE and WM_CREATE point to in lParam.
struct CreateStruct {
  void* createParams;
  Hwnd parent;
  int32_t cy, cx, y, x;
  uint32_t style;
  const char* name;
  const char* className;
  uint32_t exStyle;
};

constexpr uint16_t LOWORD(uintptr_t v) { return static_cast<uint16_t>(v & 0xFFFF); }
constexpr uint16_t HIWORD(uintptr_t v) { return static_cast<uint16_t>((v >> 16) & 0xFFFF); }
constexpr intptr_t MAKELPARAM(uint16_t lo, uint16_t hi) {
  return static_cast<intptr_t>(static_cast<uint32_t>(lo) | (static_cast<uint32_t>(hi) << 16));
}
constexpr uintptr_t MAKEWPARAM(uint16_t lo, uint16_t hi) {
  return static_cast<uintptr_t>(static_cast<uint32_t>(lo) | (static_cast<uint32_t>(hi) << 16));
}
// Signed coordinates of a mouse or move message.
constexpr int32_t GET_X_LPARAM(intptr_t v) { return static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(v))); }
constexpr int32_t GET_Y_LPARAM(intptr_t v) { return static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(v))); }

enum : uint32_t { PM_NOREMOVE = 0, PM_REMOVE = 1 };

// WM_ACTIVATE
enum : uint32_t { WA_INACTIVE = 0, WA_ACTIVE = 1, WA_CLICKACTIVE = 2 };
// WM_SIZE
enum : uint32_t { SIZE_RESTORED = 0, SIZE_MINIMIZED = 1, SIZE_MAXIMIZED = 2 };
// Mouse message key state
enum : uint32_t { MK_LBUTTON = 0x1, MK_RBUTTON = 0x2, MK_SHIFT = 0x4, MK_CONTROL = 0x8, MK_MBUTTON = 0x10 };
// WM_SETCURSOR hit test
enum : uint32_t { HTCLIENT = 1 };
// WM_SYSCOMMAND
enum : uint32_t {
  SC_SIZE = 0xF000,
  SC_MOVE = 0xF010,
  SC_MINIMIZE = 0xF020,
  SC_MAXIMIZE = 0xF030,
  SC_CLOSE = 0xF060,
  SC_RESTORE = 0xF120,
  SC_SCREENSAVE = 0xF140,
  SC_MONITORPOWER = 0xF170,
};
// WM_POWERBROADCAST
enum : uint32_t {
  PBT_APMQUERYSUSPEND = 0x0000,
  PBT_APMSUSPEND = 0x0004,
  PBT_APMRESUMESUSPEND = 0x0007,
  PBT_APMPOWERSTATUSCHANGE = 0x000A,
  PBT_APMRESUMEAUTOMATIC = 0x0012,
};
// WM_HOTKEY / registerHotKey modifiers
enum : uint32_t { MOD_ALT = 0x1, MOD_CONTROL = 0x2, MOD_SHIFT = 0x4, MOD_WIN = 0x8 };

// ---- Virtual keys ---------------------------------------------------------------------------

enum : uint32_t {
  VK_LBUTTON = 0x01,
  VK_RBUTTON = 0x02,
  VK_CANCEL = 0x03,
  VK_MBUTTON = 0x04,
  VK_BACK = 0x08,
  VK_TAB = 0x09,
  VK_RETURN = 0x0D,
  VK_SHIFT = 0x10,
  VK_CONTROL = 0x11,
  VK_MENU = 0x12,
  VK_PAUSE = 0x13,
  VK_CAPITAL = 0x14,
  VK_ESCAPE = 0x1B,
  VK_SPACE = 0x20,
  VK_PRIOR = 0x21,
  VK_NEXT = 0x22,
  VK_END = 0x23,
  VK_HOME = 0x24,
  VK_LEFT = 0x25,
  VK_UP = 0x26,
  VK_RIGHT = 0x27,
  VK_DOWN = 0x28,
  VK_SNAPSHOT = 0x2C,
  VK_INSERT = 0x2D,
  VK_DELETE = 0x2E,
  // '0'..'9' are 0x30..0x39 and 'A'..'Z' are 0x41..0x5A, as their characters.
  VK_LWIN = 0x5B,
  VK_RWIN = 0x5C,
  VK_APPS = 0x5D,
  VK_NUMPAD0 = 0x60,
  VK_NUMPAD9 = 0x69,
  VK_MULTIPLY = 0x6A,
  VK_ADD = 0x6B,
  VK_SUBTRACT = 0x6D,
  VK_DECIMAL = 0x6E,
  VK_DIVIDE = 0x6F,
  VK_F1 = 0x70,
  VK_F2,
  VK_F3,
  VK_F4,
  VK_F5,
  VK_F6,
  VK_F7,
  VK_F8,
  VK_F9,
  VK_F10,
  VK_F11,
  VK_F12,
  VK_NUMLOCK = 0x90,
  VK_SCROLL = 0x91,
  VK_LSHIFT = 0xA0,
  VK_RSHIFT = 0xA1,
  VK_LCONTROL = 0xA2,
  VK_RCONTROL = 0xA3,
  VK_LMENU = 0xA4,
  VK_RMENU = 0xA5,
  VK_OEM_1 = 0xBA,
  VK_OEM_PLUS = 0xBB,
  VK_OEM_COMMA = 0xBC,
  VK_OEM_MINUS = 0xBD,
  VK_OEM_PERIOD = 0xBE,
  VK_OEM_2 = 0xBF,
  VK_OEM_3 = 0xC0,
  VK_OEM_4 = 0xDB,
  VK_OEM_5 = 0xDC,
  VK_OEM_6 = 0xDD,
  VK_OEM_7 = 0xDE,
};

// ---- Classes and styles ---------------------------------------------------------------------

enum : uint32_t { CS_VREDRAW = 0x0001, CS_HREDRAW = 0x0002, CS_DBLCLKS = 0x0008 };

enum : uint32_t {
  WS_OVERLAPPED = 0x00000000,
  WS_POPUP = 0x80000000,
  WS_CHILD = 0x40000000,
  WS_MINIMIZE = 0x20000000,
  WS_VISIBLE = 0x10000000,
  WS_DISABLED = 0x08000000,
  WS_CLIPSIBLINGS = 0x04000000,
  WS_CLIPCHILDREN = 0x02000000,
  WS_MAXIMIZE = 0x01000000,
  WS_CAPTION = 0x00C00000,  // WS_BORDER | WS_DLGFRAME
  WS_BORDER = 0x00800000,
  WS_DLGFRAME = 0x00400000,
  WS_SYSMENU = 0x00080000,
  WS_THICKFRAME = 0x00040000,
  WS_MINIMIZEBOX = 0x00020000,
  WS_MAXIMIZEBOX = 0x00010000,
  WS_OVERLAPPEDWINDOW = 0x00CF0000,
};
enum : uint32_t {
  WS_EX_DLGMODALFRAME = 0x00000001,
  WS_EX_TOPMOST = 0x00000008,
  WS_EX_ACCEPTFILES = 0x00000010,
  WS_EX_TRANSPARENT = 0x00000020,
  WS_EX_TOOLWINDOW = 0x00000080,
  // Ours, not a Windows style: a child that draws on its parent's own pixels (a hack on the
  // window xscreensaver hands over). The child only takes input and sees the parent go; its
  // drawableHandle() is the parent's.
  WS_EX_DRAWONPARENT = 0x40000000,
};

// Class background: none (the window procedure erases), or a colour 0x00BBGGRR.
constexpr uint32_t kNoBackground = 0xFFFFFFFFu;
constexpr uint32_t kBlackBackground = 0x00000000u;

struct WndClass {
  uint32_t style = 0;
  WndProc proc = nullptr;
  std::string className;
  std::string icon;    // resource name ("MAIN"), empty: none
  std::string cursor;  // "arrow", empty: none
  uint32_t background = kNoBackground;
  std::string menuName;
};

// Returns the class atom (non-zero), or 0 when the name is taken, empty or proc is missing.
// Class names compare without ASCII case.
uint16_t registerClass(const WndClass& wc);
// Fails while a window of the class exists.
bool unregisterClass(std::string_view className);
// Same name (without ASCII case), same number, from kFirstRegisteredMessage up. Numbers are
// this program's own; across programs the name is what counts (postMessage).
uint32_t registerWindowMessage(std::string_view name);

// ---- Creation and destruction ---------------------------------------------------------------

// CW_USEDEFAULT for x/y/width/height lets the system choose.
constexpr int32_t CW_USEDEFAULT = static_cast<int32_t>(0x80000000);

// x, y, width, height are the outer window rectangle, relative to the parent's client area
// for a child and to the screen otherwise. Sends WM_NCCREATE, WM_CREATE (a -1 result fails the
// creation: the window is destroyed and 0 returned), then WM_SIZE and WM_MOVE; a WS_VISIBLE
// window is then shown. Returns 0 for an unknown class or a child without a valid parent.
Hwnd createWindow(std::string_view className, std::string_view title, uint32_t style, int32_t x, int32_t y,
                  int32_t width, int32_t height, Hwnd parent = 0, uint32_t exStyle = 0,
                  void* createParam = nullptr);
// Owned windows go first; then WM_DESTROY to the window and to its children (parents before
// children), then WM_NCDESTROY children first. Timers and posted messages of destroyed windows
// are discarded. Safe from inside the window's own procedure. False for an invalid handle or a
// window of another program.
bool destroyWindow(Hwnd hwnd);
bool isWindow(Hwnd hwnd);
intptr_t defWindowProc(Hwnd hwnd, uint32_t message, uintptr_t wParam, intptr_t lParam);

// ---- Messages -------------------------------------------------------------------------------

// Calls the procedure directly (re-entrantly). 0 for an invalid window.
intptr_t sendMessage(Hwnd hwnd, uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0);
// hwnd 0 posts a thread message. False for an invalid window. To a window of another
// program only a registered message goes (registerWindowMessage), and only where the backend
// can carry it (X11: a client message, wParam and lParam cut to 32 bits); it arrives there as
// that program's number for the same name, if it has registered the name. Anything else is
// dropped (false).
bool postMessage(Hwnd hwnd, uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0);
// Thread-safe: queues the message from any thread and wakes a waiting getMessage(). Delivered at
// the next peek/get in posting order relative to other cross-thread posts.
void postMessageFromAnyThread(Hwnd hwnd, uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0);
void postQuitMessage(int exitCode);

// hwnd filter: 0 any message, (Hwnd)-1 thread messages only, else that window and its
// descendants. Message range min..max, both 0 for all; WM_QUIT passes every filter.
// Pumps the backend's native events without waiting.
bool peekMessage(Msg* msg, Hwnd hwnd = 0, uint32_t filterMin = 0, uint32_t filterMax = 0,
                 uint32_t removeFlags = PM_REMOVE);
// 1 for a message, 0 for WM_QUIT, -1 on failure (see the header comment for the virtual clock).
int getMessage(Msg* msg, Hwnd hwnd = 0, uint32_t filterMin = 0, uint32_t filterMax = 0);
// Waits until a message can be retrieved; false on a virtual-clock stall.
bool waitMessage();
// Posts WM_CHAR / WM_SYSCHAR for key-down messages that make a character. True when it did.
bool translateMessage(const Msg* msg);
// Calls the target's procedure (WM_TIMER with a callback calls the callback). Thread messages
// go nowhere.
intptr_t dispatchMessage(const Msg* msg);
// Number of times getMessage()/waitMessage() found nothing that could ever arrive.
uint32_t stallCount();
// The time of the last message retrieved.
uint32_t getMessageTime();

// ---- Timers ---------------------------------------------------------------------------------

// Starts or restarts timer id of hwnd; the period is clamped to 10..0x7FFFFFFF ms. hwnd 0: a
// thread timer whose id is chosen here (the id argument is ignored). Returns the id, 0 on
// failure (invalid window).
uintptr_t setTimer(Hwnd hwnd, uintptr_t id, uint32_t elapseMs, TimerProc proc = nullptr);
bool killTimer(Hwnd hwnd, uintptr_t id);
// Double-click time in ms: 500 until the desktop's is known (the tray sets GTK's).
uint32_t getDoubleClickTime();
void setDoubleClickTime(uint32_t ms);

// ---- Window state ---------------------------------------------------------------------------

enum : int {
  SW_HIDE = 0,
  SW_SHOWNORMAL = 1,
  SW_NORMAL = 1,
  SW_SHOWMINIMIZED = 2,
  SW_SHOWMAXIMIZED = 3,
  SW_MAXIMIZE = 3,
  SW_SHOWNOACTIVATE = 4,
  SW_SHOW = 5,
  SW_MINIMIZE = 6,
  SW_SHOWMINNOACTIVE = 7,
  SW_SHOWNA = 8,
  SW_RESTORE = 9,
  SW_SHOWDEFAULT = 10,
};
// Returns whether the window was visible before (WS_VISIBLE).
bool showWindow(Hwnd hwnd, int cmd);
// Sends WM_PAINT at once when the window is visible and invalid.
bool updateWindow(Hwnd hwnd);
// The whole window becomes invalid (rect is accepted for the call's shape; regions are whole
// windows here). erase: WM_ERASEBKGND is sent by the next beginPaint.
bool invalidateRect(Hwnd hwnd, const Rect* rect = nullptr, bool erase = true);
bool validateRect(Hwnd hwnd, const Rect* rect = nullptr);

struct PaintStruct {
  bool erase = false;  // true when the background still needs erasing
  Rect rcPaint;
};
// Sends WM_ERASEBKGND when an erase is pending, validates the window, fills ps.
bool beginPaint(Hwnd hwnd, PaintStruct* ps);
void endPaint(Hwnd hwnd, const PaintStruct* ps);

bool moveWindow(Hwnd hwnd, int32_t x, int32_t y, int32_t width, int32_t height, bool repaint = true);

const Hwnd HWND_TOP = 0;
const Hwnd HWND_BOTTOM = 1;
const Hwnd HWND_TOPMOST = static_cast<Hwnd>(-1);
const Hwnd HWND_NOTOPMOST = static_cast<Hwnd>(-2);

enum : uint32_t {
  SWP_NOSIZE = 0x0001,
  SWP_NOMOVE = 0x0002,
  SWP_NOZORDER = 0x0004,
  SWP_NOREDRAW = 0x0008,
  SWP_NOACTIVATE = 0x0010,
  SWP_FRAMECHANGED = 0x0020,
  SWP_SHOWWINDOW = 0x0040,
  SWP_HIDEWINDOW = 0x0080,
  SWP_NOOWNERZORDER = 0x0200,
};
// insertAfter: HWND_TOP, HWND_BOTTOM (also ends topmost), HWND_TOPMOST, HWND_NOTOPMOST or a
// sibling to go directly behind (its topmost state is taken over). Without SWP_NOACTIVATE a
// visible top-level window is activated.
bool setWindowPos(Hwnd hwnd, Hwnd insertAfter, int32_t x, int32_t y, int32_t width, int32_t height,
                  uint32_t flags);
// Returns the previous parent (the desktop window for a top-level window), 0 on failure.
// newParent 0 makes the window top-level. The position numbers are kept.
Hwnd setParent(Hwnd hwnd, Hwnd newParent);
// The parent of a child window, the owner of a top-level one (0 when it has none).
Hwnd getParent(Hwnd hwnd);
// Returns whether the window was disabled before.
bool enableWindow(Hwnd hwnd, bool enable);
bool isWindowEnabled(Hwnd hwnd);
// WS_VISIBLE on the window and every ancestor.
bool isWindowVisible(Hwnd hwnd);
bool isZoomed(Hwnd hwnd);
bool isIconic(Hwnd hwnd);
bool getClientRect(Hwnd hwnd, Rect* rect);
bool getWindowRect(Hwnd hwnd, Rect* rect);
bool clientToScreen(Hwnd hwnd, Point* pt);
bool screenToClient(Hwnd hwnd, Point* pt);
bool setWindowText(Hwnd hwnd, std::string_view text);
std::string getWindowText(Hwnd hwnd);
std::string getClassName(Hwnd hwnd);

enum : int { GWLP_WNDPROC = -4, GWLP_ID = -12, GWL_STYLE = -16, GWL_EXSTYLE = -20, GWLP_USERDATA = -21 };
// Style changes are stored (WS_VISIBLE, WS_DISABLED, WS_MAXIMIZE, WS_MINIMIZE cannot be changed
// this way; use the functions above). Returns the previous value, 0 on failure.
intptr_t setWindowLongPtr(Hwnd hwnd, int index, intptr_t value);
intptr_t getWindowLongPtr(Hwnd hwnd, int index);

// Empty className / title match any. Class without ASCII case, title exactly. Our own windows
// are searched first (z-order), then the backend's windows of other programs.
Hwnd findWindow(std::string_view className, std::string_view title);
// parent 0: top-level windows. Searches after childAfter (0: from the first).
Hwnd findWindowEx(Hwnd parent, Hwnd childAfter, std::string_view className, std::string_view title);

enum : unsigned {
  GW_HWNDFIRST = 0,
  GW_HWNDLAST = 1,
  GW_HWNDNEXT = 2,
  GW_HWNDPREV = 3,
  GW_OWNER = 4,
  GW_CHILD = 5,
};
// Siblings in z-order (top first). For windows among other programs' windows the backend's
// stacking is used when it knows it.
Hwnd getWindow(Hwnd hwnd, unsigned cmd);
// The deepest visible window at a screen point: ours first, then the backend's, else the desktop.
Hwnd windowFromPoint(Point pt);

// Activation. Sends WM_ACTIVATE to the windows losing and gaining it and WM_ACTIVATEAPP to our
// top-level windows when it moves between this program and another.
bool setForegroundWindow(Hwnd hwnd);
Hwnd getForegroundWindow();
Hwnd getActiveWindow();
// The root window, sized to the screen; class "#32769".
Hwnd getDesktopWindow();

// Windows of other programs and their native (backend) ids; our own windows map as well.
// fromNativeHandle returns 0 for an id the backend does not know.
Hwnd fromNativeHandle(uint64_t native);
uint64_t nativeHandle(Hwnd hwnd);
// The native window a GL surface for hwnd goes on: the parent's for WS_EX_DRAWONPARENT
// children, else nativeHandle(hwnd).
uint64_t drawableHandle(Hwnd hwnd);

// Marks the window as accepting dropped files (WS_EX_ACCEPTFILES).
void dragAcceptFiles(Hwnd hwnd, bool accept);

// Hot keys: WM_HOTKEY(id, MAKELPARAM(modifiers, vk)) to hwnd. False when the combination is
// taken or the backend cannot grab it.
bool registerHotKey(Hwnd hwnd, int id, uint32_t modifiers, uint32_t vk);
bool unregisterHotKey(Hwnd hwnd, int id);

// ---- Metrics and cursor ---------------------------------------------------------------------

enum : int {
  SM_CXSCREEN = 0,
  SM_CYSCREEN = 1,
  SM_CXVSCROLL = 2,
  SM_CYHSCROLL = 3,
  SM_CYCAPTION = 4,
  SM_CXBORDER = 5,
  SM_CYBORDER = 6,
  SM_CXDLGFRAME = 7,
  SM_CYDLGFRAME = 8,
  SM_CXICON = 11,
  SM_CYICON = 12,
  SM_CXCURSOR = 13,
  SM_CYCURSOR = 14,
  SM_CYMENU = 15,
  SM_CXFULLSCREEN = 16,
  SM_CYFULLSCREEN = 17,
  SM_MOUSEPRESENT = 19,
  SM_CXMIN = 28,
  SM_CYMIN = 29,
  SM_CXFRAME = 32,
  SM_CYFRAME = 33,
  SM_CXDOUBLECLK = 36,
  SM_CYDOUBLECLK = 37,
  SM_CMOUSEBUTTONS = 43,
  SM_CXEDGE = 45,
  SM_CYEDGE = 46,
  SM_CXSMICON = 49,
  SM_CYSMICON = 50,
  SM_XVIRTUALSCREEN = 76,
  SM_YVIRTUALSCREEN = 77,
  SM_CXVIRTUALSCREEN = 78,
  SM_CYVIRTUALSCREEN = 79,
  SM_CMONITORS = 80,
};
constexpr int SM_CXFIXEDFRAME = SM_CXDLGFRAME;
constexpr int SM_CYFIXEDFRAME = SM_CYDLGFRAME;
constexpr int SM_CXSIZEFRAME = SM_CXFRAME;
constexpr int SM_CYSIZEFRAME = SM_CYFRAME;
int getSystemMetrics(int index);

// Display counter: the cursor shows while the counter is >= 0; it starts at 0. Returns the
// new counter.
int showCursor(bool show);
bool setCursorPos(int32_t x, int32_t y);
bool getCursorPos(Point* pt);
// Confines the cursor to rect (screen coordinates); nullptr frees it.
bool clipCursor(const Rect* rect);
// False when the cursor is free (rect then holds the screen).
bool getClipCursor(Rect* rect);
// The cursor shape over our windows: a name ("arrow") or empty for none. Returns the previous.
std::string setCursor(std::string_view name);

// ---- Backends -------------------------------------------------------------------------------

// In-memory windows for tests and offscreen runs, screen of screenW x screenH.
void useHeadlessBackend(int screenW, int screenH);
// The display named by $DISPLAY (x11_win.h); false when it cannot be opened.
bool useX11Backend();
// Name of the backend in use ("headless", ...), empty before one is chosen.
std::string backendName();
// True once the connection to the display went away (the X server ended or dropped us); the
// one line saying so has been written to stderr, and our windows were sent WM_CLOSE. The
// program ends with exit code 1 then.
bool displayLost();

}  // namespace platform::win
