// Watching the desktop's wallpaper settings: GSettings' change signal on the background schemas
// that are installed (and GNOME's colour scheme, which picks the dark picture), desktop.ini and
// the named desktop's own files written, made or removed (file monitors, inotify underneath),
// xfconfd's change signals on the channel xfce4-desktop, and the root window's picture set anew
// (its _XROOTPMAP_ID and ESETROOT_PMAP_ID; on Xfce and LXDE, whose pictures may differ per
// workspace, also a workspace switch), read over an XCB connection of the watch's own.
//
// The watch runs on a thread of its own with its own main context, so nothing has to pump GLib
// on the program's thread; a burst of changes (a desktop sets several keys at once) becomes one
// message, 200 ms after the last change.
#include <gio/gio.h>
#include <glib-unix.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/desktop/desktop_internal.h"
#include "platform/desktop/desktop_settings.h"
#include "platform/win/win.h"

namespace platform::desktop {
namespace {

// Runs fn on the context's own thread, always queued (g_main_context_invoke would run it here
// when the thread has not taken its context yet).
void queueOn(GMainContext* context, GSourceFunc fn, gpointer data) {
  GSource* idle = g_idle_source_new();
  g_source_set_callback(idle, fn, data, nullptr);
  g_source_attach(idle, context);
  g_source_unref(idle);
}

struct Watch {
  uintptr_t target = 0;
  uint32_t message = 0;
  std::vector<std::string> files;  // the desktop's own, found on the program's thread
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  std::thread thread;
  std::vector<GSettings*> settings;
  std::vector<GFileMonitor*> monitors;
  GDBusConnection* bus = nullptr;
  guint busSignal = 0;
  xcb_connection_t* x = nullptr;
  std::vector<xcb_atom_t> rootAtoms;
  GSource* xSource = nullptr;
  GSource* pending = nullptr;
  // Set once the loop has ended: what the last dispatches still report makes no timer.
  bool stopping = false;
};

Watch* gWatch = nullptr;

gboolean tell(gpointer data) {
  auto* w = static_cast<Watch*>(data);
  // Our reference goes; the context lets the source go once it returns.
  g_source_unref(w->pending);
  w->pending = nullptr;
  win::postMessageFromAnyThread(w->target, w->message, 0, 0);
  return G_SOURCE_REMOVE;
}

void changed(Watch* w) {
  if (w->stopping) return;
  if (w->pending) {
    g_source_destroy(w->pending);
    g_source_unref(w->pending);
  }
  w->pending = g_timeout_source_new(200);
  g_source_set_callback(w->pending, tell, w, nullptr);
  g_source_attach(w->pending, w->context);
}

void onSettings(GSettings*, gchar*, gpointer data) { changed(static_cast<Watch*>(data)); }

void onFile(GFileMonitor*, GFile*, GFile*, GFileMonitorEvent event, gpointer data) {
  if (event == G_FILE_MONITOR_EVENT_CHANGES_DONE_HINT || event == G_FILE_MONITOR_EVENT_CREATED ||
      event == G_FILE_MONITOR_EVENT_DELETED || event == G_FILE_MONITOR_EVENT_MOVED_IN ||
      event == G_FILE_MONITOR_EVENT_MOVED_OUT || event == G_FILE_MONITOR_EVENT_RENAMED)
    changed(static_cast<Watch*>(data));
}

void onXfconf(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
              gpointer data) {
  changed(static_cast<Watch*>(data));
}

gboolean onX(gint, GIOCondition condition, gpointer data) {
  auto* w = static_cast<Watch*>(data);
  while (xcb_generic_event_t* e = xcb_poll_for_event(w->x)) {
    if ((e->response_type & 0x7F) == XCB_PROPERTY_NOTIFY) {
      const auto* p = reinterpret_cast<const xcb_property_notify_event_t*>(e);
      for (xcb_atom_t a : w->rootAtoms)
        if (p->atom == a) changed(w);
    }
    std::free(e);
  }
  if (xcb_connection_has_error(w->x) || (condition & (G_IO_HUP | G_IO_ERR)))
    return G_SOURCE_REMOVE;  // the server went away: nothing more to hear
  return G_SOURCE_CONTINUE;
}

// The root window's property changes that can change the picture, on a connection of our own.
void watchRoot(Watch* w) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !display[0]) return;
  int screenNumber = 0;
  w->x = xcb_connect(nullptr, &screenNumber);
  if (xcb_connection_has_error(w->x)) return;
  const xcb_setup_t* setup = xcb_get_setup(w->x);
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
  for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
  if (!it.rem) return;
  const xcb_window_t root = it.data->root;
  std::vector<const char*> names{"_XROOTPMAP_ID", "ESETROOT_PMAP_ID"};
  const Desktop desktop = namedDesktop();
  if (desktop == Desktop::Xfce || desktop == Desktop::Lxde) names.push_back("_NET_CURRENT_DESKTOP");
  for (const char* name : names) {
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(w->x, xcb_intern_atom(w->x, 0, uint16_t(std::strlen(name)), name), nullptr);
    if (r) w->rootAtoms.push_back(r->atom);
    std::free(r);
  }
  // Our own mask on the root; other clients' masks are their own.
  const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_change_window_attributes(w->x, root, XCB_CW_EVENT_MASK, &mask);
  xcb_flush(w->x);
  // On the watch's own context (g_unix_fd_add would take the program's default one).
  w->xSource =
      g_unix_fd_source_new(xcb_get_file_descriptor(w->x), GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR));
  g_source_set_callback(w->xSource, G_SOURCE_FUNC(onX), w, nullptr);
  g_source_attach(w->xSource, w->context);
}

// xfconfd's change signals, on a bus connection of our own (never the shared one, whose loss
// would end the program).
void watchXfconf(Watch* w) {
  if (namedDesktop() != Desktop::Xfce) return;
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!address || !address[0]) return;
  w->bus = g_dbus_connection_new_for_address_sync(
      address,
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  if (!w->bus) return;
  g_dbus_connection_set_exit_on_close(w->bus, FALSE);
  // PropertyChanged and PropertyRemoved alike, for the one channel.
  w->busSignal =
      g_dbus_connection_signal_subscribe(w->bus, nullptr, "org.xfce.Xfconf", nullptr, "/org/xfce/Xfconf",
                                         "xfce4-desktop", G_DBUS_SIGNAL_FLAGS_NONE, onXfconf, w, nullptr);
}

void watchFile(Watch* w, const std::string& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  GFileMonitor* monitor = !path.empty() && path.back() == '/'
                              ? g_file_monitor_directory(file, G_FILE_MONITOR_WATCH_MOVES, nullptr, nullptr)
                              : g_file_monitor_file(file, G_FILE_MONITOR_WATCH_MOVES, nullptr, nullptr);
  g_object_unref(file);
  if (!monitor) return;
  g_signal_connect(monitor, "changed", G_CALLBACK(onFile), w);
  w->monitors.push_back(monitor);
}

void run(Watch* w) {
  g_main_context_push_thread_default(w->context);
  if (GSettingsSchemaSource* source = g_settings_schema_source_get_default()) {
    for (const char* id : {"org.gnome.desktop.background", "org.cinnamon.desktop.background",
                           "org.mate.background", "org.gnome.desktop.interface"}) {
      GSettingsSchema* schema = g_settings_schema_source_lookup(source, id, TRUE);
      if (!schema) continue;
      GSettings* s = g_settings_new(id);
      g_signal_connect(s, "changed", G_CALLBACK(onSettings), w);
      // Change signals come only for keys that were read once.
      gchar** keys = g_settings_schema_list_keys(schema);
      for (gchar** k = keys; k && *k; ++k) g_variant_unref(g_settings_get_value(s, *k));
      g_strfreev(keys);
      g_settings_schema_unref(schema);
      w->settings.push_back(s);
    }
  }
  watchFile(w, desktopIniPath());
  for (const std::string& path : w->files) watchFile(w, path);
  watchXfconf(w);
  watchRoot(w);

  g_main_loop_run(w->loop);

  w->stopping = true;
  if (w->pending) {
    g_source_destroy(w->pending);
    g_source_unref(w->pending);
    w->pending = nullptr;
  }
  for (GFileMonitor* m : w->monitors) {
    g_file_monitor_cancel(m);
    g_object_unref(m);
  }
  if (w->busSignal) g_dbus_connection_signal_unsubscribe(w->bus, w->busSignal);
  if (w->bus) {
    g_dbus_connection_close_sync(w->bus, nullptr, nullptr);
    g_object_unref(w->bus);
  }
  if (w->xSource) {
    g_source_destroy(w->xSource);
    g_source_unref(w->xSource);
  }
  if (w->x) xcb_disconnect(w->x);
  for (GSettings* s : w->settings) g_object_unref(s);
  while (g_main_context_iteration(w->context, FALSE)) {
  }
  g_main_context_pop_thread_default(w->context);
}

}  // namespace

void watchDesktopSettings(uintptr_t target, uint32_t message) {
  if (Watch* w = gWatch) {
    gWatch = nullptr;
    queueOn(
        w->context,
        [](gpointer data) -> gboolean {
          g_main_loop_quit(static_cast<Watch*>(data)->loop);
          return G_SOURCE_REMOVE;
        },
        w);
    w->thread.join();
    g_main_loop_unref(w->loop);
    g_main_context_unref(w->context);
    delete w;
  }
  if (!target) return;
  auto* w = new Watch;
  w->target = target;
  w->message = message;
  w->files = desktopFilesWatched();
  w->context = g_main_context_new();
  w->loop = g_main_loop_new(w->context, FALSE);
  w->thread = std::thread(run, w);
  gWatch = w;
}

}  // namespace platform::desktop
