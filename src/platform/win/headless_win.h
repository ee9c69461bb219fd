// The headless window backend: in-memory windows for tests and offscreen runs, with input
// injected by the caller instead of a display.
//
// platform::startHeadless (platform/platform.h) selects it with the rest of the platform layer;
// platform::win::useHeadlessBackend(w, h) alone selects just it. It keeps what a display would: the
// native state of our windows (visible, parent, client rectangle, topmost, title), a cursor
// (position, visibility, clip), and windows of "other programs" that tests add (a desktop with
// its icon list, a window to preview into). Those foreign windows stack below ours and record
// the messages sent or posted to them; sending returns 0.
//
// Injection functions are thread-safe: they queue an event and wake a waiting getMessage();
// the event becomes messages at the next peek/get on the program's thread, as native events
// would. Keys and buttons go to the given window, or to the foreground window when target is 0;
// a disabled window receives nothing. Mouse coordinates are screen coordinates; the messages
// carry client coordinates. Power events go to every top-level window of ours.
//
// The foreign-window functions are not thread-safe; call them from the program's thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win/win.h"

namespace platform::win::headless {

// ---- Injection (any thread) -----------------------------------------------------------------

void keyDown(uint32_t vk, Hwnd target = 0);
void keyUp(uint32_t vk, Hwnd target = 0);
// keyDown then keyUp.
void keyPress(uint32_t vk, Hwnd target = 0);
// Moves the cursor (kept inside the clip rectangle) and reports the move.
void mouseMove(int32_t x, int32_t y, Hwnd target = 0);
// button 0 left, 1 right, 2 middle; the cursor moves to (x, y) first.
void buttonDown(int button, int32_t x, int32_t y, Hwnd target = 0);
void buttonUp(int button, int32_t x, int32_t y, Hwnd target = 0);
// Another program takes activation (false) or ours gets it back (true).
void activateApp(bool active);
// WM_POWERBROADCAST with a PBT_* event.
void powerEvent(uint32_t pbtEvent);
// WM_SYSCOMMAND (SC_SCREENSAVE, SC_CLOSE, ...).
void sysCommand(uint32_t command, Hwnd target = 0);
// The window manager's close button: WM_CLOSE.
void close(Hwnd target = 0);
// A key combination; WM_HOTKEY when it is registered (registerHotKey), else nothing.
void hotKey(uint32_t modifiers, uint32_t vk);

// ---- Windows of other programs --------------------------------------------------------------

// parent 0: a top-level window. rect in screen coordinates (for a child too); the client area
// is the whole rectangle. Returns its Hwnd (already wrapped), 0 without the headless backend or
// for an invalid parent.
Hwnd addForeignWindow(Hwnd parent, const std::string& className, const std::string& title, Rect rect,
                      bool visible = true);
bool setForeignWindow(Hwnd hwnd, Rect rect, bool visible, bool maximized = false);
// The window goes away (isWindow becomes false).
bool removeForeignWindow(Hwnd hwnd);
// Messages sent or posted to a foreign window, oldest first; taking them empties the record.
std::vector<Msg> takeForeignMessages(Hwnd hwnd);

// ---- What the "display" shows ---------------------------------------------------------------

struct NativeState {
  bool exists = false;
  bool visible = false;
  bool topmost = false;
  uint64_t parent = 0;  // 0: top-level
  Rect client;          // relative to the parent's client area
  std::string title;
  uint32_t style = 0;
};
NativeState nativeState(Hwnd hwnd);
bool cursorVisible();
std::string cursorShape();
// The native window most recently activated by the program (0: none).
uint64_t lastActivated();

}  // namespace platform::win::headless
