#include "platform/ui/gtk_ui.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>

#include "platform/ui/ui.h"
#include "platform/win/x11_win.h"
// Last: Xlib's macros clash with names above.
#include <X11/Xlib.h>

namespace platform::ui {
namespace {

int state = 0;  // 0: not tried, 1: up, -1: no display

// Runs whatever GTK has pending so a closed window really leaves the screen.
void drain() {
  for (int i = 0; i < 1000 && g_main_context_iteration(nullptr, FALSE); ++i) {
  }
}

int gtkBox(uintptr_t, const std::string& text, const std::string& title, uint32_t) {
  if (!gtkReady()) {
    std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
    std::fflush(stderr);
    return 1;
  }
  GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING, GTK_BUTTONS_OK,
                                          "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(box), title.c_str());
  // GTK 3 boxes show no icon of their own any more; a warning should look like one.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GtkWidget* icon = gtk_image_new_from_icon_name("dialog-warning", GTK_ICON_SIZE_DIALOG);
  gtk_widget_show(icon);
  gtk_message_dialog_set_image(GTK_MESSAGE_DIALOG(box), icon);
  G_GNUC_END_IGNORE_DEPRECATIONS
  // The render window may cover the whole screen and stay above: the box must stay above it.
  gtk_window_set_keep_above(GTK_WINDOW(box), TRUE);
  gtk_window_set_position(GTK_WINDOW(box), GTK_WIN_POS_CENTER);
  gtk_window_set_urgency_hint(GTK_WINDOW(box), TRUE);
  gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
  gtk_dialog_run(GTK_DIALOG(box));
  gtk_widget_destroy(box);
  drain();
  return 1;
}

}  // namespace

bool gtkReady() {
  if (state == 0) {
    const char* display = std::getenv("DISPLAY");
    state = -1;
    if (display && *display) {
      // The program formats and parses numbers with the C locale; GTK must not change it.
      gtk_disable_setlocale();
      if (gtk_init_check(nullptr, nullptr)) state = 1;
    }
  }
  return state == 1;
}

// The bell of the display the program's windows are on: no second connection just for it.
static void displayBeep() {
  if (auto* dpy = static_cast<Display*>(win::x11::display())) {
    XBell(dpy, 0);
    XFlush(dpy);
  } else if (state == 1) {
    gdk_display_beep(gdk_display_get_default());
    gdk_display_flush(gdk_display_get_default());
  }
}

void useDisplayBoxes() {
  setMessageBoxHandler(gtkBox);
  setBeepHandler(displayBeep);
}

}  // namespace platform::ui
