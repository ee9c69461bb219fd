// User-interface services: the message box and the beep.
//
// With a display the box is a real modal window; without one (offscreen runs,
// tests, a display that went away) the message goes to stderr as one line
// "<title>: <text>", so nothing is ever lost silently.
#pragma once

#include <cstdint>
#include <string>

namespace platform::ui {

// Box styles, with the values the original platform published.
enum : uint32_t {
  MB_OK = 0x0000,
  MB_ICONWARNING = 0x0030,
  MB_SYSTEMMODAL = 0x1000,
};

// Shows a modal box with `text` under `title`; returns once it is dismissed (1, the
// OK button's identifier).
int messageBox(uintptr_t owner, const std::string& text, const std::string& title, uint32_t style);

// The simple beep.
void beep();

// Where boxes go. Headless until a display backend installs itself.
using MessageBoxHandler = int (*)(uintptr_t owner, const std::string& text, const std::string& title,
                                  uint32_t style);
void setMessageBoxHandler(MessageBoxHandler handler);  // nullptr: back to stderr
// How the beep sounds on a display (nullptr: the terminal bell once a box handler is in).
void setBeepHandler(void (*handler)());
}  // namespace platform::ui
