#include "platform/ui/ui.h"

#include <cstdio>

namespace platform::ui {
namespace {
MessageBoxHandler handler = nullptr;
void (*beepHandler)() = nullptr;
}  // namespace

void setMessageBoxHandler(MessageBoxHandler h) { handler = h; }
void setBeepHandler(void (*h)()) { beepHandler = h; }

int messageBox(uintptr_t owner, const std::string& text, const std::string& title, uint32_t style) {
  if (handler) return handler(owner, text, title, style);
  std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
  std::fflush(stderr);
  return 1;
}

void beep() {
  // Without a display the terminal bell would only disturb the log; a display
  // backend beeps through the window system.
  if (beepHandler) {
    beepHandler();
  } else if (handler) {
    std::fputc('\a', stderr);
    std::fflush(stderr);
  }
}

}  // namespace platform::ui
