#include "platform/ui/gtk_ui.h"

#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>

#include "platform/os/os.h"
#include "platform/ui/ui.h"
#include "platform/win/x11_win.h"
// Last: Xlib's macros clash with names above.
#include <X11/Xlib.h>

namespace platform::ui {
namespace {

int state = 0;  // 0: not tried, 1: up, -1: no display

// Runs whatever GTK has pending so a closed window really leaves the screen.
void drain() {
  if (!gtkAlive()) return;
  for (int i = 0; i < 1000 && gtkAlive() && g_main_context_iteration(nullptr, FALSE); ++i) {
  }
}

// Once the box is on the screen it takes the keyboard: without a window manager nobody else
// gives it the focus, and the render window holds it (Return and Escape would not reach the
// box). With one, this asks it to activate the box.
gboolean takeFocus(GtkWidget* box, GdkEvent*, gpointer) {
  if (GdkWindow* w = gtk_widget_get_window(box)) {
    gdk_window_raise(w);
    gdk_window_focus(w, GDK_CURRENT_TIME);
  }
  return FALSE;
}

struct BoxRun {
  bool done = false;       // answered, closed or destroyed
  bool signalled = false;  // the signal watch fired (and went)
};

gboolean onCloseSignal(gint, GIOCondition, gpointer data) {
  static_cast<BoxRun*>(data)->signalled = true;
  return G_SOURCE_REMOVE;
}

void onBoxAnswered(GtkDialog*, gint, gpointer data) { static_cast<BoxRun*>(data)->done = true; }
void onBoxDestroyed(GtkWidget*, gpointer data) { static_cast<BoxRun*>(data)->done = true; }

// Runs the box and destroys it: gtk_dialog_run's modal loop, plus a way out: it ends on the button, the close
// box, Escape, or a session-end signal, which the program's loop then turns into its close.
void runBox(GtkWidget* box) {
  BoxRun run;
  g_object_ref(box);
  const gulong response = g_signal_connect(box, "response", G_CALLBACK(onBoxAnswered), &run);
  const gulong destroyed = g_signal_connect(box, "destroy", G_CALLBACK(onBoxDestroyed), &run);
  const guint watch =
      os::closeSignalFd() >= 0 ? g_unix_fd_add(os::closeSignalFd(), G_IO_IN, onCloseSignal, &run) : 0;
  gtk_window_set_modal(GTK_WINDOW(box), TRUE);
  gtk_widget_show(box);
  while (!run.done && !run.signalled && !os::closeSignalled() && !win::x11::connectionLost())
    g_main_context_iteration(nullptr, TRUE);
  if (watch && !run.signalled) g_source_remove(watch);
  g_signal_handler_disconnect(box, response);
  g_signal_handler_disconnect(box, destroyed);
  if (!gtkAlive()) return;  // the box went with the server; it stays, unused, to the end
  gtk_widget_destroy(box);
  g_object_unref(box);
}

int gtkBox(uintptr_t, const std::string& text, const std::string& title, uint32_t) {
  // Without a display every failure is a consequence of its loss, which has been said.
  if (win::x11::connectionLost()) return 1;
  // The program is closing: a box now would only keep it from ending.
  if (os::closeSignalled() || !gtkReady()) {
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
  g_signal_connect(box, "map-event", G_CALLBACK(takeFocus), nullptr);
  runBox(box);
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
      // The class and name of GTK's windows (the tray icon's among them), whatever the file is
      // called.
      g_set_prgname("vyrel2");
      // The program's windows are X windows, and the tray, menus and boxes go with them, also on
      // a Wayland desktop's Xwayland (GTK would pick its Wayland backend there).
      gdk_set_allowed_backends("x11");
      if (gtk_init_check(nullptr, nullptr)) {
        state = 1;
        // GTK's connection goes the way of ours when the server ends, and GTK's own handlers
        // (which end the process) must not stand in for ours.
        win::x11::guardConnection(gdk_x11_display_get_xdisplay(gdk_display_get_default()));
        win::x11::reclaimErrorHandlers();
      }
    }
  }
  return state == 1;
}

bool gtkAlive() { return state == 1 && !win::x11::connectionLost(); }

// The bell of the display the program's windows are on: no second connection just for it.
static void displayBeep() {
  if (auto* dpy = static_cast<Display*>(win::x11::display())) {
    XBell(dpy, 0);
    XFlush(dpy);
  } else if (state == 1 && !win::x11::connectionLost()) {
    gdk_display_beep(gdk_display_get_default());
    gdk_display_flush(gdk_display_get_default());
  }
}

void useDisplayBoxes() {
  setMessageBoxHandler(gtkBox);
  setBeepHandler(displayBeep);
}

}  // namespace platform::ui
