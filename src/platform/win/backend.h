// The internal interface between the window core (win/core.cpp) and a window backend.
//
// The core keeps every window's state (class, style, rectangles, visibility, z-order among our
// own windows, timers, the message queue); a backend does the native work and reports native
// events. Coordinates handed to a backend are client-area rectangles: relative to the parent's
// client area for a child window, to the screen for a top-level one.
//
// Native events: the backend turns them into messages from inside pumpEvents() by calling the
// input helpers below (inputKey, inputMouseMove, ...), which keep the shared rules (key
// repeat bits, double clicks, disabled windows get no input) in one place. Events produced by
// other threads reach the core through postMessageFromAnyThread(), which calls wake().
//
// Windows of other programs are known to the backend by their native id; the core wraps them
// in Hwnds on demand (fromNativeHandle) and asks the backend about them.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include "platform/win/win.h"

namespace platform::win {

class DesktopBackend;

constexpr uint32_t kWaitForever = std::numeric_limits<uint32_t>::max();

struct NativeCreate {
  std::string className;
  std::string title;
  uint32_t style = 0;
  uint32_t exStyle = 0;
  uint64_t parentNative = 0;  // 0: top-level
  Rect client;                // see the header comment
};

// What the backend knows about a window of another program.
struct NativeInfo {
  std::string className;
  std::string title;
  uint64_t parent = 0;  // 0 or the root for top-level windows
  Rect window;          // screen coordinates
  Rect client;          // screen coordinates
  bool visible = false;
  bool maximized = false;
  bool minimized = false;
};

class Backend {
 public:
  virtual ~Backend() = default;
  virtual const char* name() const = 0;

  // Screen and root window.
  virtual int screenWidth() = 0;
  virtual int screenHeight() = 0;
  virtual uint64_t rootNative() = 0;

  // Our own windows. createNative returns the native id, 0 on failure.
  virtual uint64_t createNative(Hwnd hwnd, const NativeCreate& create) = 0;
  virtual void destroyNative(uint64_t native) = 0;
  virtual void setVisible(uint64_t native, bool visible) = 0;
  virtual void setClientRect(uint64_t native, const Rect& client) = 0;
  virtual void setTitle(uint64_t native, std::string_view title) = 0;
  virtual void setStyle(uint64_t native, uint32_t style, uint32_t exStyle) = 0;
  virtual void setParentNative(uint64_t native, uint64_t parentNative, const Rect& client) = 0;
  virtual void setTopmost(uint64_t native, bool topmost) = 0;
  // Places native directly below sibling (a native id, ours or not); sibling 0 with bottom
  // false: top of its siblings; bottom true: below all of them.
  virtual void restack(uint64_t native, uint64_t sibling, bool bottom) = 0;
  virtual void activate(uint64_t native) = 0;

  // Windows of other programs (the backend's own windows may be answered as well).
  virtual bool nativeExists(uint64_t native) = 0;
  virtual bool nativeInfo(uint64_t native, NativeInfo* info) = 0;
  // The first child of parent (the root for top-level windows) after `after` (0: from the
  // first) in z-order, top first, whose class (without ASCII case) and title match; empty
  // matches any. 0 when none.
  virtual uint64_t findNative(uint64_t parent, uint64_t after, std::string_view className,
                              std::string_view title) = 0;
  // The top visible window of another program at a screen point, 0 when none.
  virtual uint64_t nativeAt(Point pt) = 0;
  // The window above (prev) or below (next) in the stacking; 0 when unknown or none.
  virtual uint64_t stackNeighbour(uint64_t native, bool below) = 0;
  virtual void showNative(uint64_t native, bool visible) = 0;
  virtual bool postNative(uint64_t native, uint32_t message, uintptr_t wParam, intptr_t lParam) = 0;
  virtual intptr_t sendNative(uint64_t native, uint32_t message, uintptr_t wParam, intptr_t lParam) = 0;

  // Events. Turns native events into messages; waits up to timeoutMs (kWaitForever: until an
  // event or wake()) when nothing is there yet. Returns true when it delivered anything.
  virtual bool pumpEvents(uint32_t timeoutMs) = 0;
  // Makes a waiting pumpEvents() return; callable from any thread.
  virtual void wake() = 0;
  // True when pumpEvents() could ever deliver something more without a wake() (a display
  // connection can; the headless backend cannot).
  virtual bool canDeliver() = 0;

  // Cursor.
  virtual void showCursor(bool visible) = 0;
  virtual void setCursorPos(Point pt) = 0;
  virtual Point cursorPos() = 0;
  virtual void clipCursor(const Rect* rect) = 0;
  virtual void setCursorShape(std::string_view name) = 0;

  // Hot keys; false when the combination cannot be had.
  virtual bool grabHotKey(uint32_t modifiers, uint32_t vk, bool grab) = 0;

  // The desktop a live wallpaper lives in (desktop_backend.h); nullptr when the backend has none.
  virtual DesktopBackend* desktop() { return nullptr; }
};

// Installs a backend and resets the core to an empty window system with a desktop window.
void installBackend(std::unique_ptr<Backend> backend);
Backend* currentBackend();

// The Hwnd of one of our windows by its native id, 0 when it is none of ours.
Hwnd ownWindowFromNative(uint64_t native);

// ---- Input helpers for backends (call from pumpEvents) --------------------------------------
// target 0: the foreground window (keys) or the foreground window (mouse) when it is ours.
// Input for a disabled window, or a window of another program, is dropped.

// A key press or release. WM_SYSKEYDOWN/UP while Alt is held (or for F10).
void inputKey(Hwnd target, uint32_t vk, bool down, uint32_t scanCode = 0);
// Screen coordinates; the message carries client coordinates of the target.
void inputMouseMove(Hwnd target, Point screen);
// button 0 left, 1 right, 2 middle. A second press within the double-click time and distance
// becomes a double click for a CS_DBLCLKS class.
void inputMouseButton(Hwnd target, int button, bool down, Point screen);
// The program gained or lost activation as a whole.
void inputActivateApp(bool active, Hwnd newForeground);
// Broadcast to our top-level windows.
void inputPowerEvent(uint32_t pbtEvent);
void inputSysCommand(Hwnd target, uint32_t command);
void inputClose(Hwnd target);
// Posts WM_HOTKEY when the combination is registered; false otherwise.
bool inputHotKey(uint32_t modifiers, uint32_t vk);

}  // namespace platform::win
