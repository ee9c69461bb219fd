// State shared by the two halves of the window core: win/core.cpp (classes, creation, the
// message queue, timers, painting, input) and win/window.cpp (geometry, z-order, parenting,
// activation, search, cursor). Not for use outside the win module.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/win/backend.h"
#include "platform/win/win.h"

namespace platform::win::detail {

struct ClassRecord {
  WndClass wc;
  uint16_t atom = 0;
  int windows = 0;  // live windows of this class
};

struct Window {
  Hwnd hwnd = 0;
  bool foreign = false;  // a window of another program (or the root)
  uint64_t native = 0;
  std::shared_ptr<ClassRecord> cls;
  WndProc proc = nullptr;
  std::string title;
  uint32_t style = 0;
  uint32_t exStyle = 0;
  Hwnd parent = 0;  // the desktop for top-level windows
  Hwnd owner = 0;
  std::vector<Hwnd> children;  // our own children, top first
  Rect rect;                   // outer rectangle relative to the parent's client area
  Rect normalRect;             // kept while maximized or minimized
  intptr_t userData = 0;
  intptr_t id = 0;
  bool invalid = false;
  bool erase = false;
  bool destroying = false;
  bool created = false;  // WM_CREATE has passed
};

struct Timer {
  Hwnd hwnd;
  uintptr_t id;
  uint32_t elapse;
  uint32_t due;
  TimerProc proc;
};

struct HotKey {
  Hwnd hwnd;
  int id;
  uint32_t modifiers;
  uint32_t vk;
};

struct State {
  std::unique_ptr<Backend> backend;
  std::unordered_map<Hwnd, std::unique_ptr<Window>> windows;
  std::unordered_map<uint64_t, Hwnd> byNative;
  std::vector<std::shared_ptr<ClassRecord>> classes;
  std::vector<std::string> registeredMessages;
  uint16_t nextAtom = 0xC000;
  Hwnd nextHandle = 0x10010;
  Hwnd desktop = 0;

  std::deque<Msg> posted;
  bool quitPending = false;
  int quitCode = 0;
  std::vector<Timer> timers;
  uintptr_t nextThreadTimer = 0x7FFF;
  uint32_t stalls = 0;
  uint32_t lastMessageTime = 0;

  std::vector<HotKey> hotKeys;

  Hwnd foreground = 0;
  Hwnd active = 0;  // our window holding activation, 0 while another program is active
  int cursorCount = 0;
  bool clipped = false;
  Rect clip;
  std::string cursorShape = "arrow";

  // Input bookkeeping.
  bool keyDown[256] = {};
  struct Click {
    Hwnd hwnd = 0;
    int button = -1;
    uint32_t time = 0;
    Point pt;
    bool wasDouble = false;
  } lastClick;
  uint32_t buttons = 0;  // MK_* of the buttons held
};

State& state();
// The record of a live window (ours or wrapped), nullptr otherwise. Windows being destroyed are
// still found until WM_NCDESTROY has passed.
Window* find(Hwnd hwnd);
Window* findOwn(Hwnd hwnd);
// Cross-thread posts waiting for the next peek.
void drainCrossThread();

// Frame thickness (per side) and caption height the style gives; the client area is the
// rectangle less these.
struct Insets {
  int32_t left, top, right, bottom;
};
Insets insetsFor(uint32_t style, uint32_t exStyle);
Rect clientFromWindow(const Rect& window, uint32_t style, uint32_t exStyle);
// Screen position of a window's client-area origin.
Point clientOrigin(const Window& w);
// The client rectangle handed to the backend (relative to the parent's client area).
Rect nativeClient(const Window& w);

// Removes hwnd from its parent's child list / adds it by z-order rules.
void unlinkChild(Window& w);
void linkChildTop(Window& w);
bool isDescendant(Hwnd hwnd, Hwnd ancestor);
// Activation moved to hwnd (ours or another program's, 0 for none known); sends the messages.
void activate(Hwnd hwnd);
// Called when a window disappears or hides while it holds activation.
void activateNext(Hwnd leaving);

// Registered messages by name and number, without registering anything: 0 and empty when
// this program has not registered it.
uint32_t registeredMessageNumber(std::string_view name);
std::string registeredMessageName(uint32_t message);

// Class names compare without ASCII case; an empty name matches any class.
bool classMatches(const Window& w, std::string_view className);
bool namesEqualNoCase(std::string_view a, std::string_view b);

uint32_t now();
Point cursorNow();

}  // namespace platform::win::detail
