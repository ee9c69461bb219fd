// Popup menus and the file-open dialog on GTK 3.
//
// A menu is built from the model each time and destroyed after it closed. Items are check
// items whose tick shows only where the model says so (no empty box on the others, as a menu
// of ticks looks); a tab in a text splits it into the label and a right-aligned column.
#include <fnmatch.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <string>

#include "platform/ui/gtk_ui.h"
#include "platform/ui/tray.h"

namespace platform::ui {
namespace {

struct Run {
  GMainLoop* loop = nullptr;
  uint32_t chosen = 0;
};

void drain() {
  if (!gtkAlive()) return;  // the display is gone: GTK must not draw on it
  for (int i = 0; i < 1000 && gtkAlive() && g_main_context_iteration(nullptr, FALSE); ++i) {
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
  auto* run = static_cast<Run*>(data);
  run->chosen = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(item), "vyrel2-command"));
}

GtkWidget* buildMenu(const Menu& menu, Run* run) {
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

uint32_t trackPopupMenu(const Menu& menu, win::Hwnd) {
  if (!gtkReady() || menu.empty()) return 0;
  styleMenus();
  Run run;
  run.loop = g_main_loop_new(nullptr, FALSE);
  GtkWidget* m = buildMenu(menu, &run);
  g_signal_connect_swapped(m, "deactivate", G_CALLBACK(g_main_loop_quit), run.loop);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  // No position function: at the pointer, kept on the screen.
  gtk_menu_popup(GTK_MENU(m), nullptr, nullptr, nullptr, nullptr, 0, gtk_get_current_event_time());
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (gtk_widget_get_visible(m)) g_main_loop_run(run.loop);
  // The chosen item's activation comes right after the menu deactivated.
  drain();
  gtk_widget_destroy(m);
  g_main_loop_unref(run.loop);
  drain();
  return run.chosen;
}

std::string openFileDialog(win::Hwnd owner, const std::string& title, const std::vector<FileFilter>& filters,
                           size_t selected) {
  if (!gtkReady()) return {};
  GtkWidget* dialog =
      gtk_file_chooser_dialog_new(title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
                                  GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_file_chooser_set_select_multiple(chooser, FALSE);
  for (size_t i = 0; i < filters.size(); ++i) {
    GtkFileFilter* f = gtk_file_filter_new();
    gtk_file_filter_set_name(f, filters[i].label.c_str());
    gtk_file_filter_add_custom(f, GTK_FILE_FILTER_DISPLAY_NAME, filterFunc,
                               g_strdup(filters[i].pattern.c_str()), g_free);
    gtk_file_chooser_add_filter(chooser, f);
    if (i == selected) gtk_file_chooser_set_filter(chooser, f);
  }
  // The render window may be in front of everything.
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  gtk_widget_realize(dialog);
  if (GdkWindow* parent = foreignOwner(owner)) {
    gdk_window_set_transient_for(gtk_widget_get_window(dialog), parent);
    g_object_unref(parent);
  }
  std::string path;
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    if (gchar* file = gtk_file_chooser_get_filename(chooser)) {
      path = file;
      g_free(file);
    }
  }
  gtk_widget_destroy(dialog);
  drain();
  return path;
}

}  // namespace platform::ui
