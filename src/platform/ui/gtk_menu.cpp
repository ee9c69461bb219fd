// Popup menus and the file-open dialog on GTK 3.
//
// A menu is built from the model each time and destroyed after it closed. Items are check
// items whose tick shows only where the model says so (no empty box on the others, as a menu
// of ticks looks); a tab in a text splits it into the label and a right-aligned column.
//
// Neither runs a loop of its own: GTK runs from the program's message loop (runGtkFromLoop),
// and what the user chose is posted to the owner when the menu or the chooser has closed.
#include <fnmatch.h>
#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "platform/os/os.h"
#include "platform/ui/gtk_ui.h"
#include "platform/ui/tray.h"
#include "platform/ui/tray_internal.h"

namespace platform::ui {
namespace {

struct OpenMenu {
  GtkWidget* menu = nullptr;
  win::Hwnd owner = 0;
  uint32_t message = 0;
  uint32_t chosen = 0;
  guint finish = 0;  // the idle that answers once the menu has closed
};

struct OpenChooser {
  GtkWidget* dialog = nullptr;
  win::Hwnd owner = 0;
  uint32_t message = 0;
  guint signalWatch = 0;  // see onCloseSignal
};

OpenMenu* gMenu = nullptr;
OpenChooser* gChooser = nullptr;
std::string gChosenFile;
// Widgets that went with the display: destroying them would send requests on the dead
// connection, so they stay, unused, to the process end.
std::vector<GtkWidget*> gAbandoned;

// Nothing may be shown: an offscreen run (which stays off the desktop, as its tray icon does), no
// display, a display that went away, or the program is ending.
bool closing() { return win::backendName() != "x11" || os::closeSignalled() || !gtkReady() || !gtkAlive(); }

// What GTK queued for the server (a menu's unmap, the grab's release) goes now.
void flush() {
  if (gtkAlive()) gdk_display_flush(gdk_display_get_default());
}

// Takes a widget down, or leaves it be when its display is gone.
void dispose(GtkWidget* w) {
  if (gtkAlive()) {
    gtk_widget_destroy(w);
    flush();
  } else {
    gAbandoned.push_back(w);
  }
}

// Ticks only: the theme's box around an unticked check is not drawn.
void styleMenus() {
  static bool done = false;
  if (done) return;
  done = true;
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css,
                                  "menu.vyrel2-menu menuitem check {"
                                  "  background: none; border-color: transparent; box-shadow: none; }"
                                  "menu.vyrel2-menu menuitem check:not(:checked),"
                                  "menu.vyrel2-menu > menuitem.vyrel2-parent > check {"
                                  "  -gtk-icon-source: none; color: transparent; }"
                                  "menu.vyrel2-menu .vyrel2-column { opacity: 0.7; }",
                                  -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
}

GtkWidget* itemLabel(const std::string& text) {
  const size_t tab = text.find('\t');
  if (tab == std::string::npos) {
    GtkWidget* l = gtk_label_new(text.c_str());
    gtk_label_set_xalign(GTK_LABEL(l), 0);
    return l;
  }
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 24);
  GtkWidget* left = gtk_label_new(text.substr(0, tab).c_str());
  GtkWidget* right = gtk_label_new(text.substr(tab + 1).c_str());
  gtk_label_set_xalign(GTK_LABEL(left), 0);
  gtk_label_set_xalign(GTK_LABEL(right), 1);
  gtk_style_context_add_class(gtk_widget_get_style_context(right), "vyrel2-column");
  gtk_box_pack_start(GTK_BOX(box), left, TRUE, TRUE, 0);
  gtk_box_pack_end(GTK_BOX(box), right, FALSE, FALSE, 0);
  return box;
}

void onActivate(GtkMenuItem* item, gpointer data) {
  static_cast<OpenMenu*>(data)->chosen =
      GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(item), "vyrel2-command"));
}

GtkWidget* buildMenu(const Menu& menu, OpenMenu* run) {
  GtkWidget* m = gtk_menu_new();
  gtk_style_context_add_class(gtk_widget_get_style_context(m), "vyrel2-menu");
  for (const MenuItem& it : menu) {
    GtkWidget* w = nullptr;
    switch (it.kind) {
      case MenuItem::Kind::Separator:
        w = gtk_separator_menu_item_new();
        break;
      case MenuItem::Kind::Submenu:
        // A check item too, so that its text lines up with the others; it never shows a tick.
        w = gtk_check_menu_item_new();
        gtk_style_context_add_class(gtk_widget_get_style_context(w), "vyrel2-parent");
        gtk_container_add(GTK_CONTAINER(w), itemLabel(it.text));
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(w), buildMenu(it.items, run));
        break;
      case MenuItem::Kind::Command:
        w = gtk_check_menu_item_new();
        gtk_container_add(GTK_CONTAINER(w), itemLabel(it.text));
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(w), it.checked);
        g_object_set_data(G_OBJECT(w), "vyrel2-command", GUINT_TO_POINTER(it.command));
        g_signal_connect(w, "activate", G_CALLBACK(onActivate), run);
        break;
    }
    gtk_widget_set_sensitive(w, !it.grayed);
    gtk_menu_shell_append(GTK_MENU_SHELL(m), w);
  }
  gtk_widget_show_all(m);
  return m;
}

// Our own window as GTK's, for keeping a dialog above it.
GdkWindow* foreignOwner(win::Hwnd owner) {
  const uint64_t native = owner ? win::nativeHandle(owner) : 0;
  GdkDisplay* display = gdk_display_get_default();
  if (!native || !GDK_IS_X11_DISPLAY(display)) return nullptr;
  return gdk_x11_window_foreign_new_for_display(display, static_cast<Window>(native));
}

gboolean filterFunc(const GtkFileFilterInfo* info, gpointer data) {
  const char* name = info->display_name ? info->display_name : info->filename;
  return name && matchesFilePattern(name, static_cast<const char*>(data));
}

// The chosen item's activation comes right after the menu deactivated, in the same call: the
// answer waits for an idle moment.
gboolean answerMenu(gpointer data) {
  auto* m = static_cast<OpenMenu*>(data);
  if (gMenu == m) gMenu = nullptr;
  g_signal_handlers_disconnect_by_data(m->menu, m);
  dispose(m->menu);
  win::postMessage(m->owner, m->message, m->chosen, 0);
  delete m;
  return G_SOURCE_REMOVE;
}

void onMenuClosed(GtkMenuShell*, gpointer data) {
  auto* m = static_cast<OpenMenu*>(data);
  if (!m->finish) m->finish = g_idle_add(answerMenu, m);
}

// The chooser runs boxes of its own in loops of their own (an error about a folder typed that
// does not exist), and the program's loop stands still until they are answered. A session-end
// signal answers them, so the program gets back to its close.
gboolean onCloseSignal(gint, GIOCondition, gpointer data) {
  auto* c = static_cast<OpenChooser*>(data);
  c->signalWatch = 0;
  if (!gtkAlive()) return G_SOURCE_REMOVE;
  GList* tops = gtk_window_list_toplevels();
  for (GList* l = tops; l; l = l->next) {
    GtkWindow* w = GTK_WINDOW(l->data);
    if (GTK_IS_DIALOG(w) && gtk_window_get_transient_for(w) == GTK_WINDOW(c->dialog) &&
        gtk_window_get_modal(w))
      gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_DELETE_EVENT);
  }
  g_list_free(tops);
  return G_SOURCE_REMOVE;  // once: the pipe stays readable until the program's loop reads it
}

void stopSignalWatch(OpenChooser* c) {
  if (c->signalWatch) g_source_remove(c->signalWatch);
  c->signalWatch = 0;
}

void onChooserAnswered(GtkDialog* dialog, gint response, gpointer data) {
  auto* c = static_cast<OpenChooser*>(data);
  if (gChooser == c) gChooser = nullptr;
  stopSignalWatch(c);
  gChosenFile.clear();
  if (response == GTK_RESPONSE_ACCEPT) {
    if (gchar* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      gChosenFile = file;
      g_free(file);
    }
  }
  g_signal_handlers_disconnect_by_data(dialog, c);
  dispose(GTK_WIDGET(dialog));
  win::postMessage(c->owner, c->message, gChosenFile.empty() ? 0 : 1, 0);
  delete c;
}

}  // namespace

bool matchesFilePattern(std::string_view name, std::string_view pattern) {
  const std::string n(name);
  size_t start = 0;
  while (start <= pattern.size()) {
    size_t end = pattern.find(';', start);
    if (end == std::string_view::npos) end = pattern.size();
    std::string one(pattern.substr(start, end - start));
    // Blanks around a pattern are the list's, not the name's.
    while (!one.empty() && one.front() == ' ') one.erase(one.begin());
    while (!one.empty() && one.back() == ' ') one.pop_back();
    // "*.*" is every file, as it always was, also one without a dot.
    if (one == "*.*" || one == "*") return true;
    if (!one.empty() && fnmatch(one.c_str(), n.c_str(), FNM_CASEFOLD | FNM_NOESCAPE) == 0) return true;
    start = end + 1;
  }
  return false;
}

bool popupMenu(const Menu& menu, win::Hwnd owner, uint32_t message) {
  if (gMenu) return false;
  if (closing() || menu.empty()) {
    win::postMessage(owner, message, 0, 0);
    return true;
  }
  runGtkFromLoop();
  styleMenus();
  gMenu = new OpenMenu{nullptr, owner, message, 0, 0};
  gMenu->menu = buildMenu(menu, gMenu);
  g_signal_connect(gMenu->menu, "deactivate", G_CALLBACK(onMenuClosed), gMenu);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  // No position function: at the pointer, kept on the screen.
  gtk_menu_popup(GTK_MENU(gMenu->menu), nullptr, nullptr, nullptr, nullptr, 0, gtk_get_current_event_time());
  G_GNUC_END_IGNORE_DEPRECATIONS
  flush();
  // It could not take the pointer (another program holds a grab): closed at once, nothing chosen.
  if (!gtk_widget_get_visible(gMenu->menu) && !gMenu->finish)
    onMenuClosed(GTK_MENU_SHELL(gMenu->menu), gMenu);
  return true;
}

bool menuOpen() { return gMenu != nullptr; }

bool openFileDialog(const FileDialog& d, win::Hwnd owner, uint32_t message) {
  if (gChooser) {
    if (gtkAlive()) gtk_window_present(GTK_WINDOW(gChooser->dialog));
    return false;
  }
  gChosenFile.clear();
  if (closing()) {
    win::postMessage(owner, message, 0, 0);
    return true;
  }
  runGtkFromLoop();
  GtkWidget* dialog =
      gtk_file_chooser_dialog_new(d.title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
                                  GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_file_chooser_set_select_multiple(chooser, FALSE);
  for (size_t i = 0; i < d.filters.size(); ++i) {
    GtkFileFilter* f = gtk_file_filter_new();
    gtk_file_filter_set_name(f, d.filters[i].label.c_str());
    gtk_file_filter_add_custom(f, GTK_FILE_FILTER_DISPLAY_NAME, filterFunc,
                               g_strdup(d.filters[i].pattern.c_str()), g_free);
    gtk_file_chooser_add_filter(chooser, f);
    if (i == d.selected) gtk_file_chooser_set_filter(chooser, f);
  }
  // The render window may be in front of everything.
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  gtk_widget_realize(dialog);
  if (GdkWindow* parent = foreignOwner(d.above)) {
    gdk_window_set_transient_for(gtk_widget_get_window(dialog), parent);
    g_object_unref(parent);
  }
  gChooser = new OpenChooser{dialog, owner, message, 0};
  // The close box and Escape answer as Cancel does.
  g_signal_connect(dialog, "response", G_CALLBACK(onChooserAnswered), gChooser);
  if (os::closeSignalFd() >= 0)
    gChooser->signalWatch = g_unix_fd_add(os::closeSignalFd(), G_IO_IN, onCloseSignal, gChooser);
  gtk_widget_show(dialog);
  flush();
  return true;
}

bool fileDialogOpen() { return gChooser != nullptr; }

std::string takeChosenFile() {
  std::string path;
  path.swap(gChosenFile);
  return path;
}

void closePopups() {
  if (OpenMenu* m = gMenu) {
    gMenu = nullptr;
    if (m->finish) g_source_remove(m->finish);
    g_signal_handlers_disconnect_by_data(m->menu, m);
    if (gtkAlive()) gtk_menu_popdown(GTK_MENU(m->menu));
    dispose(m->menu);
    delete m;
  }
  if (OpenChooser* c = gChooser) {
    gChooser = nullptr;
    stopSignalWatch(c);
    g_signal_handlers_disconnect_by_data(c->dialog, c);
    dispose(c->dialog);
    delete c;
  }
}

}  // namespace platform::ui
